#include "support/file_access.h"

#ifdef __linux__
#include <sys/fsuid.h>
#include <unistd.h>
#endif

namespace pelbo::testing {

namespace {
#ifdef __linux__
constexpr unsigned NOBODY = 65534;
#endif
}  // namespace

AsOrdinaryUser::AsOrdinaryUser() {
#ifdef __linux__
  // The file-system ids are the thread's own; leaving id 0 also drops the
  // capabilities that override permissions.
  if (::geteuid() == 0) {
    ::setfsgid(NOBODY);
    ::setfsuid(NOBODY);
    switched_ = true;
  }
#endif
}

AsOrdinaryUser::~AsOrdinaryUser() {
#ifdef __linux__
  if (switched_) {
    ::setfsuid(0);
    ::setfsgid(0);
  }
#endif
}

}  // namespace pelbo::testing
