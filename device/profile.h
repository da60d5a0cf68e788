// A profile: the receiver's settings in a small text file a person can read
// and edit, one `key = value` line each. `zelkor-ctl save` writes it,
// `load` and `serve --restore` apply it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelkor {

class DeviceLink;

// A key left out of a file is left as the receiver has it.
struct Profile {
    std::optional<std::uint32_t> frequencyKhz;  // 100..2500000
    // What the receiver reported; it follows the frequency, so it is never
    // written to the receiver.
    std::optional<std::uint8_t> rfFilter;
    std::optional<std::uint8_t> ifFilter;  // 0..7
    std::optional<bool> biasT, lna, mixerGain;
    std::optional<std::uint8_t> ifGain;  // 0..59
};

// The file's text: a comment line, then the keys in the panel's refresh
// order, the frequency last.
std::string ProfileText(const Profile& profile);

// Parses a file's text; false with "line N: ..." in *error at the first bad
// line (unknown or repeated key, value out of range, no '='), or when no
// setting is given at all. '#' starts a comment; blank lines are skipped.
bool ParseProfile(const std::string& text, Profile* profile, std::string* error);

// The same from a file; errors start with the path ("FILE:3: ...").
bool LoadProfileFile(const std::string& path, Profile* profile, std::string* error);
// Writes the whole file or, on failure, leaves what was there untouched.
bool SaveProfileFile(const std::string& path, const Profile& profile, std::string* error);

// Reads all seven settings, each in a transaction of its own; false (and
// *profile untouched) unless every one was read.
bool ReadProfile(DeviceLink& link, Profile* profile);

// Writes the settings the profile holds in the panel's refresh order (IF
// filter, bias-T, LNA, mixer gain, IF gain, then the frequency), stopping at
// the first that fails: a receiver that refused or lost one would only make
// the rest wait. *applied lists what was taken ("if-filter 0, bias-t off"),
// *failed names the key that failed, empty when none did.
bool ApplyProfile(DeviceLink& link, const Profile& profile, std::string* applied, std::string* failed);

}  // namespace zelkor
