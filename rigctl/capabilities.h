// The capability blocks of `\dump_state` and `\dump_caps`, in the daemon's
// layout, with every "can it" in them taken from the command table.
#pragma once

#include <string>

namespace zelkor::rigctl {

// Protocol version 1 of the machine-readable block, up to its final "done".
// Built once; returns at once after that.
const std::string& StateText();

// The human-readable block, up to "Overall backend warnings: 0   ".
// Built once; returns at once after that.
const std::string& CapsText();

}  // namespace zelkor::rigctl
