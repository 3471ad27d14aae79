#include "app/l10n.h"

#include "platform/paths/file_reader.h"
#include "platform/resources/resource_dirs.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <map>
#include <optional>
#include <variant>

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

using Table = std::map<std::string, std::string, std::less<>>;

// The code and its table are swapped together so that other threads see one or the other.
struct LoadedLanguage {
    std::string code;
    Table table;
};

std::atomic<std::shared_ptr<const LoadedLanguage>>& current()
{
    static std::atomic<std::shared_ptr<const LoadedLanguage>> lang{
        std::make_shared<const LoadedLanguage>(LoadedLanguage{"en", {}})};
    return lang;
}

// None when the table is missing or refused: not a regular file, larger than the bound, or not
// a flat JSON object of texts (one bad member spoils the whole table).
std::optional<Table> readTable(const std::string& code)
{
    const auto path = resourcePath("l10n-" + code, "json");
    if (!path)
        return std::nullopt;
    const auto read = readBoundedFile(*path, {.maxBytes = Lang::kMaxTableBytes});
    const auto* file = std::get_if<FileText>(&read);
    if (!file)
        return std::nullopt;
    const auto json = nlohmann::json::parse(file->text, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    Table table;
    for (const auto& [key, value] : json.items()) {
        if (!value.is_string())
            return std::nullopt;
        table.emplace(key, value.get<std::string>());
    }
    return table;
}

} // namespace

std::string L(const LS& text)
{
    const auto lang = current().load();
    const auto found = lang->table.find(text.key);
    const std::string_view pattern = found != lang->table.end() ? found->second : text.key;
    // One pass from left to right: an inserted value is never searched, so a "%@" in a phone's
    // name stays that text.
    std::string t;
    std::size_t from = 0;
    for (const auto& value : text.args) {
        const auto at = pattern.find("%@", from);
        if (at == std::string_view::npos)
            break;
        t.append(pattern, from, at - from);
        t += value;
        from = at + 2;
    }
    t.append(pattern, from);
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
    // A table that is missing or refused gives English, not the Russian keys.
    if (c != "ru")
        lang->table =
            readTable(c).value_or(c == "en" ? Table{} : readTable("en").value_or(Table{}));
    current().store(std::move(lang));
}

Signal<>& changed()
{
    static Signal<> signal;
    return signal;
}

} // namespace Lang

const char* const developerLine = "KESTRAN";

} // namespace kestran
