// The options every program takes for its device link, whatever its
// toolkit: --device SEL (node path, USB location or serial number) and
// --correction PPM.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "device/correction.h"

namespace zelkor {

class DeviceLink;

struct LinkOptions {
    std::string device;  // empty: the first receiver found
    FrequencyCorrection correction;
};

// Whether args[*i] is one of the two options; if so, takes its value too
// (moving *i onto it) or leaves a one-line error in *error when the value
// is missing or the correction is not one.
bool TakeLinkOption(const std::vector<std::string>& args, std::size_t* i, LinkOptions* options, std::string* error);

// Takes both options and their values out of `args`, leaving the others in
// their order. False, with a one-line error in *error, as above.
bool TakeLinkOptions(std::vector<std::string>& args, LinkOptions* options, std::string* error);

// Before the link's first transaction.
void ApplyLinkOptions(const LinkOptions& options, DeviceLink& link);

}  // namespace zelkor
