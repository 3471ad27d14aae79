#include "facenet/net_graph.h"

#include "app/l10n.h"
#include "base/json_util.h"

#include <nlohmann/json.hpp>

namespace kestran {
namespace {

using json = nlohmann::json;

struct Mismatch {
    std::string what;
};

const json& member(const json& object, const char* key)
{
    if (!object.is_object())
        throw Mismatch{L("не объект там, где нужен «%@»", key)};
    auto it = object.find(key);
    if (it == object.end())
        throw Mismatch{L("нет ключа «%@»", key)};
    return *it;
}

std::string text(const json& value, const char* key)
{
    if (!value.is_string())
        throw Mismatch{L("«%@» не строка", key)};
    return value.get<std::string>();
}

std::optional<std::int64_t> integer(const json& value)
{
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= INT64_MAX)
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    return std::nullopt;
}

std::int64_t requireInteger(const json& value, const char* key)
{
    auto v = integer(value);
    if (!v)
        throw Mismatch{L("«%@» не целое", key)};
    return *v;
}

std::vector<std::string> texts(const json& value, const char* key)
{
    if (!value.is_array())
        throw Mismatch{L("«%@» не массив", key)};
    std::vector<std::string> out;
    for (const auto& v : value)
        out.push_back(text(v, key));
    return out;
}

// An array of integers first; otherwise a number.
NetGraph::AttrValue attrValue(const json& value, const std::string& name)
{
    if (value.is_array()) {
        std::vector<std::int64_t> list;
        bool integers = true;
        for (const auto& v : value) {
            auto i = integer(v);
            if (!i) {
                integers = false;
                break;
            }
            list.push_back(*i);
        }
        if (integers)
            return {std::move(list)};
    }
    if (value.is_number())
        return {value.get<double>()};
    throw Mismatch{L("атрибут «%@» не число и не список целых", name)};
}

NetGraph::Node node(const json& value)
{
    NetGraph::Node n;
    n.op = text(member(value, "op"), "op");
    n.in = texts(member(value, "in"), "in");
    n.out = texts(member(value, "out"), "out");
    const auto& attrs = member(value, "attrs");
    if (!attrs.is_object())
        throw Mismatch{L("«attrs» не объект")};
    for (auto it = attrs.begin(); it != attrs.end(); ++it)
        n.attrs.emplace(it.key(), attrValue(it.value(), it.key()));
    return n;
}

NetGraph::TensorInfo tensorInfo(const json& value)
{
    NetGraph::TensorInfo t;
    const auto& dims = member(value, "dims");
    if (!dims.is_array())
        throw Mismatch{L("«dims» не массив")};
    for (const auto& d : dims)
        t.dims.push_back(requireInteger(d, "dims"));
    t.offset = requireInteger(member(value, "offset"), "offset");
    t.count = requireInteger(member(value, "count"), "count");
    return t;
}

// The deepest nesting of a graph description is five (a node's list attribute); a text nested far
// deeper would cost the parser time and memory for nothing, so it is refused before parsing.
constexpr int kMaxNesting = 16;

} // namespace

double NetGraph::AttrValue::num() const
{
    const double* d = std::get_if<double>(&value);
    return d ? *d : 0.0;
}

std::optional<std::vector<std::int64_t>> NetGraph::AttrValue::list() const
{
    if (const auto* l = std::get_if<std::vector<std::int64_t>>(&value))
        return *l;
    const double d = std::get<double>(value);
    if (!(d >= -0x1p63 && d < 0x1p63))
        return std::nullopt;
    return std::vector<std::int64_t>{static_cast<std::int64_t>(d)};
}

std::optional<NetGraph> decodeNetGraph(const std::string& source, std::string& error)
{
    if (!jsonNestingWithin(source, kMaxNesting)) {
        error = L("уровней вложенности больше, чем %@", kMaxNesting);
        return std::nullopt;
    }
    try {
        const auto doc = json::parse(source);
        NetGraph meta;
        meta.input = text(member(doc, "input"), "input");
        meta.output = text(member(doc, "output"), "output");
        const auto& nodes = member(doc, "nodes");
        if (!nodes.is_array())
            throw Mismatch{L("«nodes» не массив")};
        for (const auto& n : nodes)
            meta.nodes.push_back(node(n));
        const auto& tensors = member(doc, "tensors");
        if (!tensors.is_object())
            throw Mismatch{L("«tensors» не объект")};
        for (auto it = tensors.begin(); it != tensors.end(); ++it)
            meta.tensors.emplace(it.key(), tensorInfo(it.value()));
        return meta;
    } catch (const json::exception& e) {
        error = e.what();
    } catch (const Mismatch& m) {
        error = m.what;
    }
    return std::nullopt;
}

} // namespace kestran
