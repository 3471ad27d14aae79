#pragma once

#include "apkserver/apk_server.h"
#include "app/l10n.h"
#include "phone/phone_link_fixture.h"
#include "settingsui/android_flow.h"
#include "settingsui/phone_tab.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace kestran {

// The phone tab on a phone link of fakes, an Android-app server on 127.0.0.1 with a small
// package, its own Android flow and virtual time, in Russian.
class PhoneTabFixture : public PhoneLinkFixture {
public:
    PhoneTabFixture()
    {
        Lang::use("ru");
        startLink();
        std::ofstream(dir.file("KESTRAN-android.apk"), std::ios::binary) << "PK\x03\x04 app";
        packagePath = dir.file("KESTRAN-android.apk");
    }

    ApkServer& makeServer()
    {
        ApkServerConfig config;
        config.bindAddress = "127.0.0.1";
        config.port = 0;
        server = std::make_unique<ApkServer>(
            ApkServerServices{loop, loop, [this] { return packagePath; },
                              [] { return std::optional<std::string>("127.0.0.1"); },
                              [this](const std::string& line) { log.add(line); }},
            config);
        return *server;
    }

    PhoneTabServices& services()
    {
        if (!server)
            makeServer();
        if (!services_)
            services_.emplace(PhoneTabServices{*link, *server, settings, flow, loop, loop});
        return *services_;
    }

    // The child of that name and type that would show with `parent`; retired widgets are
    // hidden. Our widget classes carry no meta-object of their own, hence the dynamic cast.
    template <class W = QWidget> static W* shown(const QWidget& parent, const char* name)
    {
        for (QWidget* w : parent.findChildren<QWidget*>(name))
            if (auto* typed = dynamic_cast<W*>(w); typed && w->isVisibleTo(&parent))
                return typed;
        return nullptr;
    }
    static bool visible(const QWidget& parent, const char* name)
    {
        return shown(parent, name) != nullptr;
    }
    static std::string text(const QWidget& parent, const char* name)
    {
        QLabel* label = shown<QLabel>(parent, name);
        EXPECT_NE(label, nullptr) << name;
        return label ? label->text().toStdString() : std::string("<none>");
    }
    static void click(const QWidget& parent, const char* name)
    {
        QAbstractButton* b = shown<QAbstractButton>(parent, name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }

    std::optional<std::string> packagePath;
    std::unique_ptr<ApkServer> server;
    AndroidFlow flow;
    PhoneSimulator iphone{"iPhone Ани", "5E1F0C0A-1234-4ABC-9DEF-00112233AABB"};
    PhoneSimulator pixel{"Pixel 8", "6E1F0C0A-1234-4ABC-9DEF-00112233AABB"};
    PhoneSimulator galaxy{"Galaxy S24", "7E1F0C0A-1234-4ABC-9DEF-00112233AABB"};

private:
    std::optional<PhoneTabServices> services_;
};

} // namespace kestran
