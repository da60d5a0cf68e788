/*
 * Moves receiver settings between a Profile, its text file and the receiver. kKeys gives each key
 * its name, kind and range by index, and Get and Set map that index onto the Profile's fields, so
 * writing text, parsing, reading and applying all walk the same order. Files are read up to a size
 * bound and saved through a temporary renamed over the old file. ReadProfile and ApplyProfile run
 * one transaction per setting through the link's transaction helpers.
 */
#include "device/profile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device/receiver_settings.h"
#include "device/report.h"
#include "device/transactions.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zelkor {
namespace {

// Larger is not a profile; nothing that size is read in.
constexpr long kMaxFileBytes = 64 * 1024;

enum class Kind { Number, Switch };

// Parsing checks min and max for Number keys only; switches must read on or off. ReadProfile also
// checks each setting byte it reads against max, switches included.
struct Key {
    const char* name;
    Kind kind;
    std::uint32_t min, max;
};

// In the panel's refresh order, which is also the order of the file and of
// the writes.
const Key kKeys[] = {
    {"rf-filter", Kind::Number, 0, 10},
    {"if-filter", Kind::Number, 0, 7},
    {"bias-t", Kind::Switch, 0, 1},
    {"lna", Kind::Switch, 0, 1},
    {"mixer-gain", Kind::Switch, 0, 1},
    {"if-gain", Kind::Number, 0, IF_GAIN_MAX},
    {"frequency", Kind::Number, MIN_FREQUENCY_KHZ, MAX_FREQUENCY_KHZ},
};
// Seven keys; the index switches in Get and Set and the loops below rely on this order, with the
// frequency as the last index.
constexpr int kKeyCount = int(sizeof kKeys / sizeof kKeys[0]);

// Strips spaces, tabs and carriage returns at both ends, so files with CRLF line ends parse;
// all-blank text gives an empty string.
std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Plain digits only, as on the command line.
bool ParseDigits(const std::string& text, std::uint32_t* value) {
    // Ten digits always fit the 64-bit accumulator; 9999999999 passes this length test and is
    // refused by the 32-bit range check below.
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + std::uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    *value = std::uint32_t(v);
    return true;
}

// The profile's field for key `index`, as a number (switches 0 or 1).
std::optional<std::uint32_t> Get(const Profile& p, int index) {
    // Widens a uint8_t or bool field; a bool becomes 0 or 1.
    const auto number = [](const auto& field) -> std::optional<std::uint32_t> {
        if (!field) return std::nullopt;
        return std::uint32_t(*field);
    };
    switch (index) {
    case 0: return number(p.rfFilter);
    case 1: return number(p.ifFilter);
    case 2: return number(p.biasT);
    case 3: return number(p.lna);
    case 4: return number(p.mixerGain);
    case 5: return number(p.ifGain);
    default: return p.frequencyKhz;
    }
}

// Values arrive range-checked from ParseProfile or as single bytes from ReadProfile, so the
// uint8_t casts keep them whole; any nonzero value turns a switch on.
void Set(Profile& p, int index, std::uint32_t value) {
    switch (index) {
    case 0: p.rfFilter = std::uint8_t(value); break;
    case 1: p.ifFilter = std::uint8_t(value); break;
    case 2: p.biasT = value != 0; break;
    case 3: p.lna = value != 0; break;
    case 4: p.mixerGain = value != 0; break;
    case 5: p.ifGain = std::uint8_t(value); break;
    default: p.frequencyKhz = value; break;
    }
}

std::string Show(const Key& key, std::uint32_t value) {
    if (key.kind == Kind::Switch) return value ? "on" : "off";
    return std::to_string(value);
}

bool Write1(DeviceLink& link, std::uint8_t code, std::uint8_t value) {
    return WriteSetting(link, code, &value, 1).Succeeded();
}

}  // namespace

// Keys the profile lacks get no line, so loading the saved file leaves those settings as the
// receiver has them. The last key gets a unit note, as in "frequency = 145000  # kHz".
std::string ProfileText(const Profile& profile) {
    std::string text =
        "# Zelkor receiver settings (zelkor-ctl load applies them).\n"
        "# rf-filter follows the frequency: it is shown, never written.\n";
    for (int i = 0; i < kKeyCount; ++i) {
        const auto value = Get(profile, i);
        if (!value) continue;
        text += std::string(kKeys[i].name) + " = " + Show(kKeys[i], *value);
        text += i == kKeyCount - 1 ? "  # kHz\n" : "\n";
    }
    return text;
}

bool ParseProfile(const std::string& text, Profile* profile, std::string* error) {
    Profile parsed;
    // The line on which each key was seen; zero means not yet, which works because lines count
    // from 1.
    int firstLine[kKeyCount] = {};
    int lineNumber = 0;
    bool any = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // A last line without a newline ends at text.size(); text ending in a newline adds no
        // empty final line, since `at` then equals its size.
        at = end + 1;
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // Everything from the first '#' is dropped before '=' is looked for, so a '#' inside a
        // value also starts a comment.
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = Trim(line);
        if (line.empty()) continue;
        // Split at the first '=': "if-gain = 1 = 2" gives the value "1 = 2", which ParseDigits
        // then refuses.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            *error = where + "expected 'key = value', not '" + line + "'";
            return false;
        }
        const std::string name = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        int index = 0;
        while (index < kKeyCount && name != kKeys[index].name) ++index;
        if (index == kKeyCount) {
            std::string names;
            for (const Key& key : kKeys) names += std::string(names.empty() ? "" : ", ") + key.name;
            *error = where + "unknown key '" + name + "' (the keys: " + names + ")";
            return false;
        }
        const Key& key = kKeys[index];
        if (firstLine[index]) {
            *error = where + "'" + name + "' is given twice (first on line " + std::to_string(firstLine[index]) + ")";
            return false;
        }
        std::uint32_t number = 0;
        if (key.kind == Kind::Switch) {
            if (value != "on" && value != "off") {
                *error = where + "'" + name + "' takes on or off, not '" + value + "'";
                return false;
            }
            number = value == "on";
        } else if (!ParseDigits(value, &number) || number < key.min || number > key.max) {
            *error = where + "'" + name + "' takes " + (index == kKeyCount - 1 ? "kHz" : "a number") + " from " +
                     std::to_string(key.min) + " to " + std::to_string(key.max) + ", not '" + value + "'";
            return false;
        }
        firstLine[index] = lineNumber;
        // Fills a local Profile, so *profile is untouched whenever an error returns.
        Set(parsed, index, number);
        any = true;
    }
    // A file of only comments and blank lines is refused.
    if (!any) {
        *error = "no settings in it (lines like 'if-gain = 20')";
        return false;
    }
    *profile = parsed;
    return true;
}

bool LoadProfileFile(const std::string& path, Profile* profile, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buffer[4096];
    std::size_t got;
    // Reading stops once more than kMaxFileBytes are held, so at most one buffer past the limit is
    // taken in; a file of exactly 64 KiB still loads.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && long(text.size()) <= kMaxFileBytes)
        text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *error = path + ": could not be read";
        return false;
    }
    if (long(text.size()) > kMaxFileBytes) {
        *error = path + ": larger than 64 KiB, not a profile";
        return false;
    }
    std::string why;
    if (!ParseProfile(text, profile, &why)) {
        // "FILE:3: ..." as compilers name a line.
        *error = path + (why.rfind("line ", 0) == 0 ? ":" + why.substr(5) : ": " + why);
        return false;
    }
    return true;
}

bool SaveProfileFile(const std::string& path, const Profile& profile, std::string* error) {
    // Written aside and moved over the old one: a full disk or a crash never
    // leaves half a profile where a whole one was.
    const std::string temporary = path + ".new";
    const std::string text = ProfileText(profile);
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        *error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered bytes may only fail to reach the disk at close, so its result counts as a write
    // failure too.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(temporary.c_str());
        *error = "cannot write " + temporary;
        return false;
    }
#ifdef _WIN32
    // std::rename on Windows does not replace an existing file, so MoveFileExA with
    // MOVEFILE_REPLACE_EXISTING is used there.
    const bool moved = MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    const bool moved = std::rename(temporary.c_str(), path.c_str()) == 0;
#endif
    if (!moved) {
        std::remove(temporary.c_str());
        *error = "cannot replace " + path;
        return false;
    }
    return true;
}

bool ReadProfile(DeviceLink& link, Profile* profile) {
    Profile read;
    // In the same order as kKeys' first six entries, so Set(read, i, ...) fills the matching
    // field.
    static const std::uint8_t kCodes[] = {CMD_GET_RF_FILTER, CMD_GET_IF_FILTER, CMD_GET_BIAS_T,
                                          CMD_GET_LNA_ENABLE, CMD_GET_MIXER_GAIN, CMD_GET_IF_GAIN};
    for (int i = 0; i < 6; ++i) {
        std::uint8_t data[1] = {};
        std::uint8_t status = 0;
        // Anything but one byte with REPLY_OK aborts the whole read, leaving *profile as it was.
        if (ReadSetting(link, kCodes[i], data, sizeof data, &status) != 1 || status != REPLY_OK) return false;
        // A value no key takes would make a file that cannot be loaded.
        if (data[0] > kKeys[i].max) return false;
        Set(read, i, data[0]);
    }
    const FrequencyReading frequency = ReadFrequency(link);
    if (!frequency.Succeeded()) return false;
    // Rounded to the nearest kHz in 64 bits: 145000499 Hz gives 145000 kHz, 145000500 Hz gives
    // 145001.
    const std::uint32_t kilohertz = std::uint32_t((std::uint64_t(frequency.hertz) + 500) / 1000);
    if (kilohertz < MIN_FREQUENCY_KHZ || kilohertz > MAX_FREQUENCY_KHZ) return false;
    read.frequencyKhz = kilohertz;
    *profile = read;
    return true;
}

bool ApplyProfile(DeviceLink& link, const Profile& profile, std::string* applied, std::string* failed) {
    applied->clear();
    failed->clear();
    // Starts at index 1: rf-filter, index 0, is never written.
    for (int i = 1; i < kKeyCount; ++i) {
        const auto value = Get(profile, i);
        if (!value) continue;
        bool ok = false;
        switch (i) {
        case 1: ok = Write1(link, CMD_SET_IF_FILTER, std::uint8_t(*value)); break;
        case 2: ok = Write1(link, CMD_SET_BIAS_T, std::uint8_t(*value)); break;
        case 3: ok = Write1(link, CMD_SET_LNA_ENABLE, std::uint8_t(*value)); break;
        case 4: ok = Write1(link, CMD_SET_MIXER_GAIN, std::uint8_t(*value)); break;
        case 5: {
            // Sent low byte first: an IF gain of 40 goes out as {40, 0}.
            const std::uint8_t bytes[2] = {std::uint8_t(*value), std::uint8_t(*value >> 8)};
            ok = WriteSetting(link, CMD_SET_IF_GAIN, bytes, 2).Succeeded();
            break;
        }
        // The frequency is the last index, so it is set after every other setting.
        default: ok = SetFrequencyTransaction(link, *value, nullptr).Succeeded(); break;
        }
        if (!ok) {
            *failed = kKeys[i].name;
            return false;
        }
        *applied += std::string(applied->empty() ? "" : ", ") + kKeys[i].name + " " + Show(kKeys[i], *value) +
                    (i == kKeyCount - 1 ? " kHz" : "");
    }
    return true;
}

}  // namespace zelkor
