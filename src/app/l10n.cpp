#include "app/l10n.h"

#include "platform/resources/resource_dirs.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace kestran {

std::string interpolationText(std::string_view s) { return std::string(s); }
std::string interpolationText(const char* s) { return s ? s : ""; }
std::string interpolationText(const std::string& s) { return s; }
std::string interpolationText(bool b) { return b ? "true" : "false"; }
std::string interpolationText(float f) { return interpolationText(double(f)); }

std::string interpolationText(double d)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, ec == std::errc() ? end : buf);
    if (s.find_first_of(".eEn") == std::string::npos) // whole numbers keep a ".0"
        s += ".0";
    return s;
}

namespace {

// The code and its table are swapped together so that other threads see one or the other.
struct LoadedLanguage {
    std::string code;
    std::map<std::string, std::string, std::less<>> table;
};

std::atomic<std::shared_ptr<const LoadedLanguage>>& current()
{
    static std::atomic<std::shared_ptr<const LoadedLanguage>> lang{
        std::make_shared<const LoadedLanguage>(LoadedLanguage{"en", {}})};
    return lang;
}

std::map<std::string, std::string, std::less<>> readTable(const std::string& code)
{
    const auto path = resourcePath("l10n-" + code, "json");
    if (!path)
        return {};
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return {};
    std::stringstream content;
    content << in.rdbuf();
    const auto json = nlohmann::json::parse(content.str(), nullptr, false);
    if (!json.is_object())
        return {};
    std::map<std::string, std::string, std::less<>> table;
    for (const auto& [key, value] : json.items()) {
        if (!value.is_string())
            return {}; // one bad member spoils the whole table
        table.emplace(key, value.get<std::string>());
    }
    return table;
}

} // namespace

std::string L(const LS& text)
{
    const auto lang = current().load();
    const auto found = lang->table.find(text.key);
    std::string t = found != lang->table.end() ? found->second : text.key;
    for (const auto& value : text.args) {
        const auto at = t.find("%@"); // every search starts again at the beginning
        if (at == std::string::npos)
            break;
        t.replace(at, 2, value);
    }
    return t;
}

namespace Lang {

const std::array<Language, 6> all{{
    {"en", "English"},
    {"de", "Deutsch"},
    {"fr", "Français"},
    {"it", "Italiano"},
    {"es", "Español"},
    {"ru", "Русский"},
}};

std::string code() { return current().load()->code; }

void use(std::string_view requested)
{
    std::string c = "en";
    for (const auto& l : all)
        if (requested == l.code)
            c = l.code;
    auto lang = std::make_shared<LoadedLanguage>();
    lang->code = c;
    if (c != "ru")
        lang->table = readTable(c);
    current().store(std::move(lang));
}

Signal<>& changed()
{
    static Signal<> signal;
    return signal;
}

} // namespace Lang

const char* const developerLine = "KESTRAN — kestran.local";

} // namespace kestran
