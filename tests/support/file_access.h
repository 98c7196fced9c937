// File permissions that hold in tests also when they run as root.
#pragma once

namespace pelbo::testing {

// For its scope, the calling thread's file access is checked as an
// ordinary user (nobody) when the tests run as root, whom permissions do
// not stop; a file without read permission then really cannot be read.
// Otherwise it changes nothing. Files it is meant to reach need permissions
// for others.
class AsOrdinaryUser {
 public:
  AsOrdinaryUser();
  ~AsOrdinaryUser();
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

 private:
  bool switched_ = false;
};

}  // namespace pelbo::testing
