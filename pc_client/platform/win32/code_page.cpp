#include "platform/code_page.h"

#include <windows.h>

#include <climits>

#include "base/utf8.h"
#include "platform/win32/wide_text.h"

namespace pelbo::platform {

std::optional<unsigned> oem_code_page() {
  UINT cp = GetOEMCP();
  if (cp == 0 || !IsValidCodePage(cp)) return std::nullopt;
  return cp;
}

std::string decode_oem(std::string_view bytes) {
  auto cp = oem_code_page();
  if (!cp || *cp == CP_UTF8 || bytes.empty() || bytes.size() > size_t(INT_MAX)) return utf8::sanitize(bytes);
  // Without MB_ERR_INVALID_CHARS, bytes the page cannot map come out as its
  // replacement character instead of failing the whole text.
  const int n = static_cast<int>(bytes.size());
  int wide = MultiByteToWideChar(*cp, 0, bytes.data(), n, nullptr, 0);
  if (wide <= 0) return utf8::sanitize(bytes);
  std::wstring out(size_t(wide), L'\0');
  wide = MultiByteToWideChar(*cp, 0, bytes.data(), n, out.data(), wide);
  if (wide <= 0) return utf8::sanitize(bytes);
  out.resize(size_t(wide));
  return from_wide(out);
}

}  // namespace pelbo::platform
