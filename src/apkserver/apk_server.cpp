#include "apkserver/apk_server.h"

#include "apkserver/http_answers.h"
#include "apkserver/listen_socket.h"
#include "apkserver/local_address.h"
#include "apkserver/package_file.h"
#include "app/l10n.h"
#include "app/log.h"
#include "base/bytes.h"
#include "base/made.h"
#include "platform/loop/clock.h"
#include "platform/loop/timer.h"
#include "platform/resources/resource_dirs.h"

#include <openssl/sha.h>

namespace kestran {
namespace {

// How often the main thread picks up what the server thread reported.
constexpr double kReportInterval = 0.25;
// The download line is written at most this often; every download still counts.
constexpr double kDownloadLogInterval = 60.0;

std::string sha256Hex(const Bytes& data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(data.data(), data.size(), digest);
    return hexText(digest, sizeof digest);
}

} // namespace

ApkServer::ApkServer(ApkServerServices services, ApkServerConfig config)
    : s_(std::move(services)), config_(std::move(config)), lastDownloadLog_(kDistantPast)
{}

ApkServer::~ApkServer() = default;

ApkServer& ApkServer::shared()
{
    return Made<ApkServer>::get();
}

ApkServerServices ApkServer::application(MainQueue& main, Clock& clock)
{
    return ApkServerServices{main, clock, [] { return resourcePath("KESTRAN-android", "apk"); },
                             &ApkServer::localIPv4,
                             [](const std::string& line) { Log::write(line); }};
}

std::optional<std::string> ApkServer::localIPv4()
{
    return kestran::localIPv4();
}

void ApkServer::start()
{
    if (loop_)
        return;
    error = std::nullopt;
    const auto path = s_.packagePath();
    auto package = path ? readPackage(*path) : std::nullopt;
    if (!package) {
        error = L("В эту сборку KESTRAN не встроено приложение для Android");
        return;
    }
    const auto address = s_.localAddress();
    if (!address) {
        error = L("Компьютер не подключён к Wi-Fi или сети");
        return;
    }
    std::string why;
    int fd = openListener(config_.bindAddress, config_.port, why);
    if (fd < 0)
        fd = openListener(config_.bindAddress, 0, why);
    if (fd < 0) {
        error = L("Не удалось открыть раздачу: %@", why);
        return;
    }

    packageSha256_ = sha256Hex(*package);
    auto answer = std::make_shared<PackageAnswer>();
    answer->header = packageAnswerHeader(package->size());
    answer->body = std::move(*package);
    ServeLoop::Events events{[mailbox = mailbox_] {
                                 std::lock_guard lock(mailbox->mutex);
                                 ++mailbox->downloads;
                             },
                             [mailbox = mailbox_](const std::string& why) {
                                 std::lock_guard lock(mailbox->mutex);
                                 mailbox->failure = why;
                             }};
    const int port = boundPort(fd);
    loop_ = ServeLoop::start(fd, config_.limits, std::move(answer), buildPage(), std::move(events),
                             why);
    if (!loop_) {
        error = L("Не удалось открыть раздачу: %@", why);
        return;
    }

    const std::uint64_t generation = ++generation_;
    std::weak_ptr<int> alive = alive_;
    s_.main.post([this, alive, generation, address = *address, port] {
        if (alive.expired() || generation != generation_ || !loop_)
            return;
        url = "http://" + address + ":" + std::to_string(port) + "/";
        s_.log(L("ANDROID: раздаю приложение по Wi-Fi: %@", url.get().value_or("?")));
    });
    if (!mailTimer_)
        mailTimer_ = std::make_unique<Timer>(
            s_.main, kReportInterval, [this] { collectReports(); }, alive_);
    stopWork_ = s_.main.postAfter(config_.lifetime, [this, alive] {
        if (!alive.expired())
            stop();
    });
    // The page is in the interface language; the server thread only ever sees finished pages.
    languageWatch_ = Lang::changed().connect([this] {
        if (loop_)
            loop_->setPage(buildPage());
    });
}

void ApkServer::stop()
{
    stopWork_.cancel();
    stopWork_ = {};
    languageWatch_ = {};
    if (loop_) {
        loop_->closeListener();
        finishing_.push_back(std::move(loop_));
        collectReports();
    }
    url = std::nullopt;
}

std::shared_ptr<const std::string> ApkServer::buildPage() const
{
    return std::make_shared<const std::string>(
        pageAnswer(downloadPage(Lang::code(), packageSha256_)));
}

void ApkServer::collectReports()
{
    std::erase_if(finishing_, [](const auto& loop) { return loop->finished(); });
    if (!loop_ && finishing_.empty())
        mailTimer_.reset(); // nothing is left to report after this
    std::int64_t served = 0;
    std::optional<std::string> failure;
    {
        std::lock_guard lock(mailbox_->mutex);
        served = std::exchange(mailbox_->downloads, 0);
        failure = std::exchange(mailbox_->failure, std::nullopt);
    }
    if (served > 0) {
        downloads = downloads.get() + served;
        const double now = s_.clock.uptime();
        if (now - lastDownloadLog_ >= kDownloadLogInterval) {
            lastDownloadLog_ = now;
            s_.log(L("ANDROID: телефон скачивает приложение"));
        }
    }
    if (failure) {
        error = L("Раздача остановилась: %@", *failure);
        url = std::nullopt; // a dead address must not be shown as working
    }
}

} // namespace kestran
