#pragma once

#include "base/signal.h"
#include "settingsui/card.h"

#include <string>
#include <vector>

class QLabel;

namespace kestran {

class AppSettings;
class Clock;
class PhoneLink;
class SegmentedPicker;
class WarningBox;

// The overview's card of the phone-near features: opening the session and keeping it awake
// while a paired phone is near, the distance that counts as near, the warning, and one live
// line about the paired phones. Turning a feature on starts the phone link.
class NearCard : public Card {
public:
    NearCard(AppSettings& settings, PhoneLink& link, Clock& clock, QWidget* parent = nullptr);
    ~NearCard() override;

    // Answers younger than this still show their distance.
    static constexpr double kAnswerShown = 15;

    struct Status {
        enum class Tone { orange, green, secondary };
        std::string text;
        Tone tone = Tone::secondary;
        bool operator==(const Status&) const = default;
    };
    // The live line about the paired phones, worked out now.
    Status status() const;

    // Reads the settings, the phones and the clock again.
    void refresh();

private:
    void switched(bool before, bool now);

    AppSettings& settings_;
    PhoneLink& link_;
    Clock& clock_;
    bool unlockOn_;
    bool awakeOn_;
    SegmentedPicker* distance_;
    WarningBox* warning_;
    QLabel* status_;
    QLabel* signalCaption_;
    std::vector<ScopedConnection> subs_;
};

} // namespace kestran
