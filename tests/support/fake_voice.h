// A wake word for window tests: the real listener on a microphone that
// stays silent and a recognizer that never hears the wake phrase, so that
// no test reaches the PC's microphone, the speech library or the model site.
#pragma once

#include <memory>

#include "hey_pelbo.h"

namespace pelbo::testing {

std::unique_ptr<hey_pelbo::HeyPelbo> quiet_voice(hey_pelbo::HeyPelbo::OnState on_state,
                                                 hey_pelbo::HeyPelbo::OnReply on_reply);
// The quiet wake word's machinery, for a test that swaps a part of it.
hey_pelbo::HeyPelboOptions quiet_options();

}  // namespace pelbo::testing
