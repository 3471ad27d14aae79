#pragma once

#include "hud/hud_panels.h"

#include <memory>
#include <vector>

namespace kestran {

// Records every HUD window made and what was done to it; `screen` false means no screen.
class FakeHudPanels final : public HudPanelFactory {
public:
    struct Record {
        bool status = false;
        bool success = false;
        int style = 0;
        LockHUDModel* model = nullptr;
        int fronts = 0;
        bool closed = false;
        bool destroyed = false;
        std::int64_t number = 0;
    };

    class Panel final : public HudPanel {
    public:
        explicit Panel(std::shared_ptr<Record> record) : record_(std::move(record)) {}
        ~Panel() override { record_->destroyed = true; }
        void orderFront() override { ++record_->fronts; }
        void close() override { record_->closed = true; }
        std::int64_t windowNumber() const override { return record_->number; }

    private:
        std::shared_ptr<Record> record_;
    };

    bool screen = true;
    std::vector<std::shared_ptr<Record>> made;

    std::unique_ptr<HudPanel> makeStatusPanel(LockHUDModel& model) override
    {
        if (!screen)
            return nullptr;
        return add(Record{.status = true, .model = &model});
    }
    std::unique_ptr<HudPanel> makeResultPanel(bool success, int style) override
    {
        if (!screen)
            return nullptr;
        return add(Record{.success = success, .style = style});
    }

    // Made and neither closed nor destroyed.
    int onScreen() const
    {
        int n = 0;
        for (const auto& r : made)
            n += !r->closed && !r->destroyed;
        return n;
    }

private:
    std::unique_ptr<HudPanel> add(Record record)
    {
        record.number = std::int64_t(made.size()) + 100;
        made.push_back(std::make_shared<Record>(record));
        return std::make_unique<Panel>(made.back());
    }
};

} // namespace kestran
