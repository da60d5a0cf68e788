/*
 * Turns each complete command into the reply text the daemon would give. RunNext takes the next
 * command from the reader and fixes its reply mode. It runs the command's handler against a
 * receiver wrapper that notes whether the device was asked, then renders the outcome. The extended
 * mode and separator that a vfo check sets carry over to the next command only and then reset.
 * Errors given without asking the receiver go to the refused callback, with the command spelled as
 * a client might type it.
 */
#include "rigctl/session.h"

#include <cstdint>

namespace zelkor::rigctl {
namespace {

std::string Report(int code) { return "RPRT " + std::to_string(code) + "\n"; }

// Extended mode echoes the long name and arguments, then each labelled value, and always ends with
// an RPRT line. Plain mode prints one value per line and adds "RPRT 0" only when there are no
// values or the command always reports, so a failed plain command is a bare RPRT line.
std::string Render(const CommandDef& def, const Arguments& args, const Outcome& outcome,
                   bool extended, char separator) {
    std::string text;
    if (extended) {
        text = std::string(def.longName) + ":";
        for (const std::string& arg : args) text += " " + arg;
        text += separator;
        if (outcome.code == RIG_OK) {
            for (const Value& value : outcome.values) {
                if (!value.label.empty()) text += value.label + ": ";
                text += value.text;
                text += value.lineBreak ? '\n' : separator;
            }
        }
        return text + Report(outcome.code);
    }
    if (outcome.code != RIG_OK) return Report(outcome.code);
    for (const Value& value : outcome.values) text += value.text + "\n";
    if (outcome.values.empty() || def.Has(kAlwaysReports)) text += Report(RIG_OK);
    return text;
}

// The receiver, with a note of whether it was asked at all.
class Asked final : public Receiver {
public:
    explicit Asked(Receiver& receiver) : receiver_(receiver) {}
    int GetFrequency(std::uint32_t* hertz) override {
        asked = true;
        return receiver_.GetFrequency(hertz);
    }
    int SetFrequency(std::uint32_t kilohertz) override {
        asked = true;
        return receiver_.SetFrequency(kilohertz);
    }
    // Set by either call even when it fails, so RunNext can tell a refusal from a failed
    // transaction.
    bool asked = false;

private:
    Receiver& receiver_;
};

// Short form where the command has one: "F 50000", "\set_powerstat 0".
std::string Spelled(const ParsedCommand& command) {
    if (command.overlong) return "a line over " + std::to_string(kMaxLineBytes) + " bytes";
    if (!command.def) return "a command it does not know";
    std::string text = command.def->shortName ? std::string(1, command.def->shortName)
                                              : std::string("\\") + command.def->longName;
    for (const std::string& arg : command.arguments) text += " " + arg;
    return text;
}

}  // namespace

bool Session::NextNeedsReceiver() const {
    // Peeks without taking; a command with no definition never needs the receiver.
    return reader_.HasCommand() && reader_.Next().def && reader_.Next().def->Has(kTouchesReceiver);
}

bool Session::RunNext(std::string* out) {
    // With nothing waiting, true unless the client has already quit.
    if (!reader_.HasCommand()) return !reader_.Closed();
    const ParsedCommand command = reader_.Take();
    const bool extended = extended_ || command.prefixed;
    const char separator = command.separator.value_or(separator_);
    // Reset before running, so a mode set by the previous command's vfo check applies to this
    // command alone.
    extended_ = false;
    separator_ = '\n';
    if (command.overlong) {
        *out += Report(RIG_EPROTO);
        if (refused_) refused_(Spelled(command), RIG_EPROTO);
    } else if (!command.def) {
        // The daemon ignores what it cannot parse; answering leaves no client
        // waiting for a reply that never comes.
        *out += Report(RIG_ENAVAIL);
        if (refused_) refused_(Spelled(command), RIG_ENAVAIL);
    } else if (command.def->Has(kQuits)) {
        *out += Report(RIG_OK);
        reader_.Close();
        return false;
    } else if (command.def->Has(kChecksVfo)) {
        // Answered without the receiver, and its mode is kept for the command after it.
        if (!extended)
            *out += "0\n";
        else
            *out += separator == '\n' ? "ChkVFO: 0\n" : "ChkVFO: 0\n\n";
        extended_ = extended;
        separator_ = separator;
    } else {
        const CommandDef& def = *command.def;
        Asked receiver(receiver_);
        // A definition with no handler is answered as not available.
        const Outcome outcome = def.run ? def.run(receiver, command.arguments) : Outcome{RIG_ENAVAIL, {}};
        *out += Render(def, command.arguments, outcome, extended, separator);
        // A failed transaction is logged with its own lines.
        if (outcome.code != RIG_OK && !receiver.asked && refused_) refused_(Spelled(command), outcome.code);
    }
    return true;
}

}  // namespace zelkor::rigctl
