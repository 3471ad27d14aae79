#pragma once

#include "apkserver/apk_server.h"
#include "app/l10n.h"
#include "manual_loop.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

// An ApkServer on the manual loop, listening on 127.0.0.1 only, with its package in a temporary
// folder and its log lines collected.
class ServerFixture : public ::testing::Test {
protected:
    TempDir dir;
    ManualLoop loop;
    std::vector<std::string> logged;
    std::optional<std::string> packagePath;
    std::optional<std::string> address = "127.0.0.1";
    ApkServerConfig config = [] {
        ApkServerConfig c;
        c.bindAddress = "127.0.0.1";
        c.port = 0;
        return c;
    }();
    std::unique_ptr<ApkServer> server;

    void SetUp() override { Lang::use("en"); }
    void TearDown() override
    {
        server.reset();
        Lang::use("en");
    }

    // A package of `size` bytes of a fixed pseudo-random pattern.
    std::string writePackage(std::size_t size)
    {
        std::string content(size, '\0');
        std::uint32_t x = 2463534242u;
        for (auto& c : content) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x);
        }
        packagePath = dir.file("KESTRAN-android.apk");
        std::ofstream(*packagePath, std::ios::binary) << content;
        return content;
    }

    ApkServer& make()
    {
        server = std::make_unique<ApkServer>(
            ApkServerServices{loop, loop, [this] { return packagePath; },
                              [this] { return address; },
                              [this](const std::string& line) { logged.push_back(line); }},
            config);
        return *server;
    }

    // Starts and lets the ready state arrive; the port of the published URL.
    int startAndWait()
    {
        server->start();
        loop.runUntilIdle();
        const auto& url = server->url.get();
        if (!url)
            return 0;
        const auto colon = url->rfind(':');
        return std::stoi(url->substr(colon + 1));
    }

    // Lets the main thread pick up what the server thread reported.
    void collect() { loop.advance(0.5); }
};

} // namespace kestran
