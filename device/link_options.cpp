/*
 * Takes the link's two options out of a program's argument list and hands their values to a
 * DeviceLink. TakeLinkOptions calls TakeLinkOption at each position, which may move the index onto
 * the value it consumed; ApplyLinkOptions then copies selector and correction into the link.
 */
#include "device/link_options.h"

#include "device/link.h"

namespace zelkor {

bool TakeLinkOption(const std::vector<std::string>& args, std::size_t* i, LinkOptions* options, std::string* error) {
    const std::string& name = args[*i];
    if (name != "--device" && name != "--correction") return false;
    // An empty next argument counts as missing, so an empty --device value is an error rather than
    // meaning the first receiver.
    if (*i + 1 == args.size() || args[*i + 1].empty()) {
        *error = "'" + name + "' needs an argument";
        return true;
    }
    const std::string& value = args[++*i];
    if (name == "--device") {
        options->device = value;
    } else if (const auto correction = FrequencyCorrection::Parse(value)) {
        options->correction = *correction;
    } else {
        *error = FrequencyCorrection::ParseError(name, value);
    }
    return true;
}

bool TakeLinkOptions(std::vector<std::string>& args, LinkOptions* options, std::string* error) {
    std::vector<std::string> rest;
    error->clear();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!TakeLinkOption(args, &i, options, error)) {
            rest.push_back(args[i]);
        } else if (!error->empty()) {
            return false;
        }
    }
    args = std::move(rest);
    return true;
}

void ApplyLinkOptions(const LinkOptions& options, DeviceLink& link) {
    link.SetSelector(options.device);
    link.SetCorrection(options.correction);
}

}  // namespace zelkor
