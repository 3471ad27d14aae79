#include "base/json_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestran {
namespace {

TEST(WriteJson, CompactSortedWithEscapedSlash)
{
    const Json value = {{"z", 1}, {"a", "x/y"}, {"M", {{"b", true}, {"B", nullptr}}}, {"é", "ü"}};
    EXPECT_EQ(writeJson(value), R"({"M":{"B":null,"b":true},"a":"x\/y","z":1,"é":"ü"})");
}

TEST(WriteJson, EscapesControlCharactersAndQuotes)
{
    const Json value = {{"t", std::string("\"\\\b\f\n\r\t\x01", 8)}};
    EXPECT_EQ(writeJson(value), R"({"t":"\"\\\b\f\n\r\t\u0001"})");
}

TEST(WriteJson, FailsOnInvalidUtf8AndNonFiniteNumbers)
{
    EXPECT_FALSE(writeJson(Json{{"t", "\xC3"}}).has_value());
    EXPECT_FALSE(writeJson(Json{{"n", std::nan("")}}).has_value());
    EXPECT_FALSE(writeJson(Json::array({std::numeric_limits<double>::infinity()})).has_value());
}

TEST(ParseJson, RejectsBrokenDocuments)
{
    const char* bad[] = {"",
                         "{",
                         "{} {}",
                         "{\"a\":1,}",
                         "{'a':1}",
                         "{\"a\":\"\xFF\"}",
                         "{\"a\":\"\\ud800\"}",
                         "{\"a\":1} x",
                         "// c\n{}"};
    for (const char* text : bad)
        EXPECT_FALSE(parseJson(std::string_view(text)).has_value()) << text;
    EXPECT_TRUE(parseJson(std::string_view(" {\"a\" : \"x\\/y\"}\n")).has_value());
}

TEST(JsonReader, RequiredFieldsNeedTheRightKind)
{
    const Json doc = *parseJson(std::string_view(
        R"({"s":"t","i":-5,"u":18446744073709551615,"f":1.0,"b":false,"n":null,
            "id":"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d","bytes":"AAE=","o":{}})"));
    {
        JsonReader r(doc);
        EXPECT_EQ(r.string("s"), "t");
        EXPECT_EQ(r.integer("i"), -5);
        EXPECT_EQ(r.number("f"), 1.0);
        EXPECT_EQ(r.number("i"), -5.0);
        EXPECT_FALSE(r.boolean("b"));
        EXPECT_EQ(r.uuid("id").text(), "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D");
        EXPECT_EQ(r.bytes("bytes"), (Bytes{0, 1}));
        EXPECT_TRUE(r.object("o").is_object());
        EXPECT_TRUE(r.ok());
    }
    const char* failing[] = {"missing", "n", "u", "f", "s", "b"};
    for (const char* key : failing) {
        JsonReader r(doc);
        r.integer(key);
        EXPECT_FALSE(r.ok()) << key;
    }
    for (const char* key : {"s", "i", "o"}) {
        JsonReader r(doc);
        r.bytes(key);
        EXPECT_FALSE(r.ok()) << key;
        JsonReader u(doc);
        u.uuid(key);
        EXPECT_FALSE(u.ok()) << key;
    }
}

TEST(JsonReader, OptionalFieldsAcceptMissingAndNullOnly)
{
    const Json doc = *parseJson(std::string_view(R"({"n":null,"s":"-60","i":7})"));
    JsonReader r(doc);
    EXPECT_EQ(r.optionalInteger("missing"), std::nullopt);
    EXPECT_EQ(r.optionalInteger("n"), std::nullopt);
    EXPECT_EQ(r.optionalInteger("i"), 7);
    EXPECT_EQ(r.optionalObject("n"), nullptr);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.optionalInteger("s"), std::nullopt);
    EXPECT_FALSE(r.ok());
}

TEST(JsonReader, NotAnObjectFailsFromTheStart)
{
    const Json array = Json::array({1});
    JsonReader r(array);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.optionalString("a"), std::nullopt);
    EXPECT_FALSE(r.ok());
}

} // namespace
} // namespace kestran
