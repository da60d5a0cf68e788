/*
 * Moves the panel's receiver settings between the link and the dialog's controls: table-driven
 * selectors and switches, the IF gain spinner and the frequency read-out. Reads set the controls.
 * Writes take the controls' states, and each transaction is skipped once the panel has closed.
 */
#include "panel/settings.h"

#include <string>

#include "device/report.h"
#include "resources/resource.h"
#include "device/transactions.h"
#include "panel/events.h"

namespace zelkor {

// Walked until the entry with null items; each selector's item list ends at a null label.
const SelectorDef g_aSelectorDefs[] = {
    {CMD_SET_RF_FILTER, CMD_GET_RF_FILTER, 0, IDC_RF_FILTER, kRfFilterItems},
    {CMD_SET_IF_FILTER, CMD_GET_IF_FILTER, 0, IDC_IF_FILTER, kIfFilterItems},
    {0, 0, 0, -1, nullptr},
};

namespace {

// A check box and the receiver codes that read and write its on/off byte.
struct Switch {
    int controlId;
    std::uint8_t readCode;
    std::uint8_t writeCode;
};

const Switch kSwitches[] = {
    {IDC_BIAS_T, CMD_GET_BIAS_T, CMD_SET_BIAS_T},
    {IDC_LNA_ENABLE, CMD_GET_LNA_ENABLE, CMD_SET_LNA_ENABLE},
    {IDC_MIXER_GAIN, CMD_GET_MIXER_GAIN, CMD_SET_MIXER_GAIN},
};

// Each transaction first checks that the panel is still open: a closed
// panel's reads answer as empty controls, and those values must not reach
// the receiver. So the action stops before its next transaction.
void WriteByte(Dialog& panel, std::uint8_t code, std::uint8_t value) {
    if (panel.IsOpen()) WriteSetting(*g_link, code, &value, 1);
}

void WriteIfGain(Dialog& panel, int position) {
    // Low byte first: position 300 goes out as 0x2C, 0x01.
    const std::uint8_t bytes[2] = {std::uint8_t(position & 0xFF), std::uint8_t((position >> 8) & 0xFF)};
    if (panel.IsOpen()) WriteSetting(*g_link, CMD_SET_IF_GAIN, bytes, 2);
}

}  // namespace

void FillSelectors(Dialog& panel) {
    // Each list is cleared before it is filled, so calling again does not duplicate items.
    for (const SelectorDef* def = g_aSelectorDefs; def->items; ++def) {
        panel.SelectorReset(def->controlId);
        for (const SelectorItem* item = def->items; item->label; ++item)
            panel.SelectorAdd(def->controlId, item->label);
        panel.SelectorSelect(def->controlId, def->defaultIndex);
    }
}

void RefreshPanel(Dialog& panel) {
    for (const SelectorDef* def = g_aSelectorDefs; def->items; ++def) {
        std::uint8_t value = 0;
        if (!panel.IsOpen()) return;
        ReadSetting(*g_link, def->readCode, &value, 1);
        // A code missing from the list leaves position at -1, which clears the selector's
        // selection.
        int position = -1;
        for (int i = 0; def->items[i].label; ++i) {
            if (def->items[i].code == value) {
                position = i;
                break;
            }
        }
        panel.SelectorSelect(def->controlId, position);
    }
    for (const Switch& sw : kSwitches) {
        std::uint8_t value = 0;
        if (!panel.IsOpen()) return;
        ReadSetting(*g_link, sw.readCode, &value, 1);
        // Any nonzero byte counts as on.
        panel.SetChecked(sw.controlId, value != 0);
    }
    std::uint8_t gain = 0;
    if (!panel.IsOpen()) return;
    ReadSetting(*g_link, CMD_GET_IF_GAIN, &gain, 1);
    panel.SetScrollPos(IDC_IF_GAIN_SPIN, gain);
    // Shows the position as the bar holds it after the set, so the text matches any clamped value.
    panel.SetItemText(IDC_IF_GAIN_VALUE, std::to_wstring(panel.GetScrollPos(IDC_IF_GAIN_SPIN)));

    // Left at 0 when the receiver is not found.
    if (!panel.IsOpen()) return;
    // The frequency is shown in hertz as a plain decimal number.
    panel.SetItemText(IDC_CURRENT_FREQUENCY, std::to_wstring(ReadFrequency(*g_link).hertz));
}

void ApplyPanel(Dialog& panel) {
    // In the IF filter list a position is its code.
    const int position = panel.SelectorCurrent(IDC_IF_FILTER);
    if (position != -1) WriteByte(panel, CMD_SET_IF_FILTER, std::uint8_t(position));
    for (const Switch& sw : kSwitches) WriteByte(panel, sw.writeCode, panel.IsChecked(sw.controlId) ? 1 : 0);
    WriteIfGain(panel, panel.GetScrollPos(IDC_IF_GAIN_SPIN));
}

void ApplyAllSelectors(Dialog& panel) {
    for (const SelectorDef* def = g_aSelectorDefs; def->items; ++def) ApplyPanel(panel);
}

// Only sets the controls; nothing is written to the receiver here.
void SetPanelDefaults(Dialog& panel) {
    panel.SelectorSelect(IDC_IF_FILTER, 0);
    panel.SetChecked(IDC_BIAS_T, false);
    panel.SetChecked(IDC_LNA_ENABLE, true);
    panel.SetChecked(IDC_MIXER_GAIN, true);
    panel.SetScrollPos(IDC_IF_GAIN_SPIN, 0);
}

void WriteSwitch(Dialog& panel, int controlId) {
    // An ID not in the switch table writes nothing.
    for (const Switch& sw : kSwitches)
        if (sw.controlId == controlId) WriteByte(panel, sw.writeCode, panel.IsChecked(controlId) ? 1 : 0);
}

void WriteIfGainFromSpinner(Dialog& panel) { WriteIfGain(panel, panel.GetScrollPos(IDC_IF_GAIN_SPIN)); }

}  // namespace zelkor
