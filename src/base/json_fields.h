#pragma once

#include "base/base64.h"
#include "base/json_util.h"

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

// One description per JSON document kind: the list of its keys and the members they hold. The
// writer and the reader both walk that list, so a field cannot be written one way and read another.
namespace kestran::JsonFields {

template <class Record, class Value> struct Field {
    const char* key;
    Value Record::*member;
};

template <class Record, class Value>
constexpr Field<Record, Value> field(const char* key, Value Record::*member)
{
    return {key, member};
}

// Specialised for each described record with `static constexpr std::tuple list{field(...), ...}`.
template <class Record> struct Fields;

template <class T>
concept Described = requires
{
    Fields<T>::list;
};

template <Described Record> Json toJson(const Record& record);
template <Described Record> std::optional<Record> fromJson(const Json& json);

namespace detail {

// Uuids as their text, bytes as padded standard Base64, records as nested objects.
template <class Value> Json valueJson(const Value& value)
{
    if constexpr (std::is_same_v<Value, Uuid>)
        return value.text();
    else if constexpr (std::is_same_v<Value, Bytes>)
        return base64Encode(value);
    else if constexpr (Described<Value>)
        return toJson(value);
    else
        return value;
}

// Absent optionals are left out.
template <class Value> void put(Json& object, const char* key, const Value& value)
{
    object[key] = valueJson(value);
}

template <class Value> void put(Json& object, const char* key, const std::optional<Value>& value)
{
    if (value)
        object[key] = valueJson(*value);
}

// Reads one member; says whether the record can still be read.
template <class Value> bool take(JsonReader& r, const char* key, Value& out)
{
    using std::is_same_v, std::optional;
    if constexpr (is_same_v<Value, std::string>)
        out = r.string(key);
    else if constexpr (is_same_v<Value, std::int64_t>)
        out = r.integer(key);
    else if constexpr (is_same_v<Value, double>)
        out = r.number(key);
    else if constexpr (is_same_v<Value, bool>)
        out = r.boolean(key);
    else if constexpr (is_same_v<Value, Uuid>)
        out = r.uuid(key);
    else if constexpr (is_same_v<Value, Bytes>)
        out = r.bytes(key);
    else if constexpr (is_same_v<Value, optional<std::string>>)
        out = r.optionalString(key);
    else if constexpr (is_same_v<Value, optional<std::int64_t>>)
        out = r.optionalInteger(key);
    else if constexpr (is_same_v<Value, optional<bool>>)
        out = r.optionalBoolean(key);
    else if constexpr (is_same_v<Value, optional<Bytes>>)
        out = r.optionalBytes(key);
    else
        static_assert(!sizeof(Value*), "no JSON reader for this member type");
    return r.ok();
}

// A nested record present under its key must read whole.
template <Described Record> bool take(JsonReader& r, const char* key, std::optional<Record>& out)
{
    const Json* nested = r.optionalObject(key);
    if (!nested)
        return r.ok();
    out = fromJson<Record>(*nested);
    return out.has_value();
}

} // namespace detail

template <Described Record> Json toJson(const Record& record)
{
    Json object = Json::object();
    std::apply([&](const auto&... f) { (detail::put(object, f.key, record.*f.member), ...); },
               Fields<Record>::list);
    return object;
}

// Absent unless `json` is an object holding every required key with a value of the right kind;
// optional keys may be missing or null; unknown keys are ignored.
template <Described Record> std::optional<Record> fromJson(const Json& json)
{
    JsonReader reader(json);
    Record record;
    const bool read = std::apply(
        [&](const auto&... f) { return (detail::take(reader, f.key, record.*f.member) && ...); },
        Fields<Record>::list);
    if (!read)
        return std::nullopt;
    return record;
}

} // namespace kestran::JsonFields
