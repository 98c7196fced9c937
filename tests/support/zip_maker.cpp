#include "support/zip_maker.h"

#include <zip.h>

#include <stdexcept>

namespace pelbo::testing {

std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& members) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!memory) throw std::runtime_error("no zip source");
  zip_source_keep(memory);
  zip_t* z = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  if (!z) throw std::runtime_error("no zip");
  for (const auto& [name, data] : members) {
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    zip_int64_t index = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_ENC_RAW);
    if (index < 0) throw std::runtime_error("zip_file_add refused " + name);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
  std::string out;
  if (zip_source_open(memory) == 0) {
    zip_source_seek(memory, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(memory);
    zip_source_seek(memory, 0, SEEK_SET);
    out.resize(size_t(size));
    zip_source_read(memory, out.data(), zip_uint64_t(size));
    zip_source_close(memory);
  }
  zip_source_free(memory);
  zip_error_fini(&error);
  return out;
}

}  // namespace pelbo::testing
