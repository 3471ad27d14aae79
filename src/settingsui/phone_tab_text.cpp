#include "settingsui/phone_tab_text.h"

#include "app/l10n.h"
#include "phone/phone_link.h"

#include <cmath>

namespace kestran {

namespace PhoneTabText {

std::int64_t secondsLeft(double now, double expires)
{
    const double left = std::trunc(expires - now);
    return left > 0 ? std::int64_t(left) : 0;
}

std::string countdown(double now, double expires)
{
    return L("Код действует ещё %@ с и годится один раз.", secondsLeft(now, expires));
}

std::string presenceReport(const std::vector<PairedPhone>& tested,
                           const std::map<Uuid, std::int64_t>& answers, std::int64_t threshold)
{
    std::string report;
    for (const PairedPhone& phone : tested) {
        std::string line;
        if (const auto answer = answers.find(phone.id); answer != answers.end()) {
            const std::int64_t rssi = answer->second;
            const std::string heard = L("%@: %@ от компьютера (сигнал %@ дБм)", phone.name,
                                        PhoneLink::approxMeters(rssi), rssi);
            line = rssi >= threshold ? "✅ " + heard
                                     : "📶 " + heard + L(" — дальше выбранного расстояния");
        } else if (phone.nearPub) {
            line = L("❌ %@: не отвечает (KESTRAN на телефоне выключен или далеко)", phone.name);
        } else {
            line = L("⚠️ %@: ещё не прислал ключ «рядом» — открой KESTRAN "
                     "на "
                     "телефоне",
                     phone.name);
        }
        if (!report.empty())
            report += '\n';
        report += line;
    }
    return report;
}

std::string faceIDOutcome(const std::optional<std::string>& failure)
{
    return failure ? "❌ iPhone Face ID: " + *failure
                   : L("✅ iPhone: Face ID подтверждён, подпись верна");
}

std::string kindLine(const PairedPhone& phone, const std::string& date)
{
    return (phone.isIPhone() ? L("Face ID и «рядом»") : L("только «рядом»")) + L(" · с %@", date);
}

} // namespace PhoneTabText

} // namespace kestran
