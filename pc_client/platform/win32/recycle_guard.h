// The Recycle Bin's guard: the shell's delete runs with a progress sink that
// lets an item go only where it will land in the bin, and stops any delete
// that would be for good. The decisions are pure functions over what the
// shell reports, so they can be checked without a bin.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace pelbo::platform::win32 {

// What the shell reported about the one item, through the sink.
struct RecycleRecord {
  bool refused_permanent = false;        // a delete for good was stopped before it began
  std::optional<HRESULT> delete_result;  // the delete's own result, once it ran
  bool landed_in_bin = false;            // the deleted item came back as an item of the bin
};

// The answer to the shell's question before it deletes an item, given the
// transfer flags it passes: go on where the item will be recycled, stop the
// whole operation where it would be deleted for good.
HRESULT before_delete(DWORD transfer_flags, RecycleRecord& record);
// Notes the delete's outcome.
void after_delete(HRESULT result, bool item_in_bin, RecycleRecord& record);

// The sentence for the caller: empty when the item is in the Recycle Bin.
// `performed` is the operation's result, `aborted` whether any part of it
// was stopped.
std::string recycle_answer(HRESULT performed, bool aborted, const RecycleRecord& record);

}  // namespace pelbo::platform::win32
