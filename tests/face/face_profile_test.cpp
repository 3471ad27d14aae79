#include "face/face_profile.h"

#include "app/keychain.h"
#include "base/base64.h"
#include "base/json_util.h"
#include "fake_keychain.h"
#include "keychain_here.h"
#include "manual_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kestran {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::optional<FaceProfile> decodeText(const std::string& text)
{
    return FaceProfile::decode(bytesOf(text));
}

std::string encodedText(const FaceProfile& profile)
{
    const auto bytes = profile.encode();
    return bytes ? textOf(*bytes) : std::string();
}

std::vector<float> unitVector(std::size_t n, std::size_t hot = 0)
{
    std::vector<float> v(n, 0.0f);
    v[hot] = 1.0f;
    return v;
}

FeaturePrint printOf(std::vector<float> values)
{
    FeaturePrint p;
    p.values = std::move(values);
    return p;
}

FaceProfile fullProfile()
{
    FaceProfile profile;
    profile.printThreshold = 0.3f;
    profile.geoThreshold = 0.15;
    FaceProfile::Appearance a;
    a.name = "Основной";
    // Bytes whose Base64 holds "/" and "+".
    a.prints = {printOf({0.25f, -1.5f}).archive(), Bytes{0xfb, 0xff, 0xbf}};
    a.geometry = std::vector<double>{0.9, 1.5, 0.6, 0.8, 2.1, 0.5};
    a.created = 978307200.0 + 800000000.25;
    a.embeddings = std::vector<std::vector<float>>{unitVector(128, 3), unitVector(128, 7)};
    a.turnPeaks = std::vector<double>{0.1, 0.2, 0.3, 0.4};
    a.poseV = 2;
    profile.appearances.push_back(a);
    FaceProfile::Appearance plain;
    plain.name = "Очки";
    plain.created = 978307200.0;
    profile.appearances.push_back(plain);
    return profile;
}

TEST(FaceProfileDocument, RoundTripsEveryField)
{
    const FaceProfile profile = fullProfile();
    const auto decoded = decodeText(encodedText(profile));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, profile);
}

TEST(FaceProfileDocument, WritesExactKeysDatesFrom2001AndEscapedSlashes)
{
    const std::string text = encodedText(fullProfile());
    const auto json = parseJson(text);
    ASSERT_TRUE(json);
    EXPECT_EQ(json->size(), 3u);
    const auto& first = (*json)["appearances"][0];
    std::vector<std::string> keys;
    for (const auto& [key, value] : first.items())
        keys.push_back(key);
    EXPECT_THAT(keys, ::testing::UnorderedElementsAre("name", "prints", "geometry", "created",
                                                      "embeddings", "turnPeaks", "poseV"));
    EXPECT_DOUBLE_EQ(first["created"].get<double>(), 800000000.25);
    EXPECT_EQ((*json)["appearances"][1]["created"].get<double>(), 0.0);
    // The second print is "+/+/" in Base64; "/" is written "\/" and no white space appears.
    EXPECT_THAT(text, HasSubstr("\"+\\/+\\/\""));
    EXPECT_THAT(text, Not(HasSubstr(" ")));
    EXPECT_THAT(text, HasSubstr("\"printThreshold\":0.3}"));
}

TEST(FaceProfileDocument, LeavesOutAbsentOptionals)
{
    const auto json = parseJson(encodedText(fullProfile()));
    ASSERT_TRUE(json);
    const auto& plain = (*json)["appearances"][1];
    EXPECT_EQ(plain.size(), 3u);
    for (const char* key : {"geometry", "embeddings", "turnPeaks", "poseV"})
        EXPECT_FALSE(plain.contains(key)) << key;
}

TEST(FaceProfileDocument, ReadsMinimalDocumentsAndIgnoresUnknownKeys)
{
    auto empty = decodeText(R"({"appearances":[],"printThreshold":0,"geoThreshold":0.12})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->appearances.empty());

    const auto read =
        decodeText(R"({"appearances":[{"name":"a","prints":[],"created":1.5,"extra":{"x":1},)"
                   R"("geometry":null,"turnPeaks":[0.1,0.2,0.3,0.4],"poseV":2}],)"
                   R"("printThreshold":0.25,"geoThreshold":0.2,"version":7})");
    ASSERT_TRUE(read);
    const auto& a = read->appearances.at(0);
    EXPECT_FALSE(a.geometry);
    EXPECT_FALSE(a.embeddings);
    EXPECT_EQ(a.poseV, 2);
    EXPECT_EQ(a.turnPeaks, (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
    EXPECT_DOUBLE_EQ(a.created, 978307201.5);
    EXPECT_FLOAT_EQ(read->printThreshold, 0.25f);
}

TEST(FaceProfileDocument, RefusesMalformedDocuments)
{
    const std::string head = R"({"printThreshold":0.1,"geoThreshold":0.12,"appearances":[)";
    const std::string good = R"("name":"a","prints":[],"created":1)";
    const std::vector<std::string> bad = {
        R"({"appearances":[],"geoThreshold":0.12})",                        // no printThreshold
        R"({"appearances":[],"printThreshold":"0.1","geoThreshold":0.12})", // wrong type
        R"({"appearances":{},"printThreshold":0.1,"geoThreshold":0.12})",
        R"({"appearances":[],"printThreshold":1e39,"geoThreshold":0.12})", // no 32-bit float
        R"({"appearances":[],"printThreshold":0.1,"geoThreshold":1e999})", // not finite
        head + R"({"name":"a","prints":[],"created":"2024"}]})",
        head + R"({"prints":[],"created":1}]})",
        head + R"({"name":"a","prints":["not base64!"],"created":1}]})",
        head + R"({"name":"a","prints":[7],"created":1}]})",
        head + "{" + good + R"(,"poseV":2.5}]})",
        head + "{" + good + R"(,"geometry":[1,"2"]}]})",
        head + "{" + good + R"(,"embeddings":[1,2]}]})",
        head + "{" + good + R"(,"turnPeaks":{}}]})",
        head + "7]}",
        "[]",
        "{",
    };
    for (const auto& text : bad)
        EXPECT_FALSE(decodeText(text)) << text;
    EXPECT_TRUE(decodeText(head + "{" + good + "}]}"));
}

// A list of `n` copies of `item`, as JSON text.
std::string repeated(const std::string& item, std::size_t n)
{
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i)
        out += (i ? "," : "") + item;
    return out + "]";
}

// A damaged item with counts or lengths far past any real profile is refused at once (it would
// freeze the window for minutes), while a profile of real size reads.
TEST(FaceProfileDocument, RefusesCountsAndLengthsFarPastAnyRealProfile)
{
    const std::string head = R"({"printThreshold":0.1,"geoThreshold":0.12,"appearances":)";
    const std::string appearance = R"({"name":"a","prints":[],"created":1})";
    // A document of one appearance with these fields beside its name and date.
    const auto withFields = [&](const std::string& fields) {
        return head + R"([{"name":"a","created":1,)" + fields + "}]}";
    };
    const std::string print =
        "\"" + base64Encode(printOf(std::vector<float>(64, 0.5f)).archive()) + "\"";
    const struct {
        const char* name;
        std::string within, past;
    } cases[] = {
        {"appearances", head + repeated(appearance, 64) + "}",
         head + repeated(appearance, 65) + "}"},
        {"prints", withFields(R"("prints":)" + repeated(print, 256)),
         withFields(R"("prints":)" + repeated(print, 257))},
        {"embeddings", withFields(R"("prints":[],"embeddings":)" + repeated("[1]", 256)),
         withFields(R"("prints":[],"embeddings":)" + repeated("[1]", 257))},
        {"geometry", withFields(R"("prints":[],"geometry":)" + repeated("1", 1024)),
         withFields(R"("prints":[],"geometry":)" + repeated("1", 1025))},
        {"print text", withFields(R"("prints":[")" + std::string(64 * 1024, 'A') + R"("])"),
         withFields(R"("prints":[")" + std::string(64 * 1024 + 4, 'A') + R"("])")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(decodeText(c.within));
        EXPECT_FALSE(decodeText(c.past));
    }
    // The whole document is bounded before it is parsed.
    EXPECT_FALSE(decodeText(head + "[]," + R"("pad":")" + std::string(32u << 20, 'x') + "\"}"));
}

TEST(FaceProfileDocument, LongNamesAreCutToSixtyFourCharacters)
{
    const std::string name = std::string(100, 'x') + "Длинное имя";
    const auto read = decodeText(R"({"printThreshold":0.1,"geoThreshold":0.12,"appearances":[)"
                                 R"({"name":")" +
                                 name + R"(","prints":[],"created":1}]})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->appearances[0].name, std::string(64, 'x'));
    const auto cyrillic =
        decodeText(R"({"printThreshold":0.1,"geoThreshold":0.12,"appearances":[{"name":")" +
                   std::string(60, 'y') + R"(Длинное имя","prints":[],"created":1}]})");
    ASSERT_TRUE(cyrillic);
    EXPECT_EQ(cyrillic->appearances[0].name, std::string(60, 'y') + "Длин");
}

// Five appearances of the face descriptor, 20 prints each as an enrollment stores them, stay
// under 64 KB in the keyring (the LBP print took some 310 KB for one).
TEST(FaceProfileDocument, FiveDescriptorAppearancesStayUnder64KB)
{
    FaceProfile profile;
    profile.printThreshold = 0.44f;
    for (int a = 0; a < 5; ++a) {
        FaceProfile::Appearance look;
        look.name = "Основной";
        look.created = 1.8e9;
        look.geometry = std::vector<double>{0.91234, 1.51234, 0.61234, 0.81234, 2.11234, 0.51234};
        look.turnPeaks = std::vector<double>{0.112, 0.143, 0.091, 0.151};
        look.poseV = 2;
        for (int i = 0; i < 20; ++i) {
            FeaturePrint p;
            p.extractor = FeaturePrint::kFaceDescriptor;
            for (int v = 0; v < 128; ++v)
                p.values.push_back(0.3f * std::sin(float(v * 7 + i + a * 31)));
            look.prints.push_back(p.archive());
        }
        profile.appearances.push_back(look);
    }
    const auto document = profile.encode();
    ASSERT_TRUE(document);
    EXPECT_LT(document->size(), 64u * 1024) << document->size();
}

// What encode writes, decode reads: a look past the bound is refused when writing, not found
// unreadable at the next scan.
TEST(FaceProfileDocument, EncodesNoMoreLooksThanDecodeReads)
{
    FaceProfile profile = fullProfile();
    const auto look = profile.appearances[0];
    profile.appearances.assign(FaceProfile::maxAppearances, look);
    const auto full = profile.encode();
    ASSERT_TRUE(full);
    EXPECT_EQ(FaceProfile::decode(*full), profile);
    profile.appearances.push_back(look);
    EXPECT_FALSE(profile.encode());
}

TEST(FaceProfileDocument, RefusesToWriteNonFiniteNumbers)
{
    FaceProfile profile = fullProfile();
    profile.printThreshold = INFINITY;
    EXPECT_FALSE(profile.encode());
    profile = fullProfile();
    (*profile.appearances[0].geometry)[2] = NAN;
    EXPECT_FALSE(profile.encode());
}

TEST(FaceProfileContent, SkipsPrintsThatDoNotReadBack)
{
    const auto profile = fullProfile();
    const auto prints = profile.decodedPrints();
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_EQ(prints[0], printOf({0.25f, -1.5f}));
}

TEST(FaceProfileContent, UsesOnlyWholeUnitEmbeddings)
{
    FaceProfile profile;
    FaceProfile::Appearance a;
    auto longer = unitVector(128);
    longer[1] = 0.1f;
    auto notFinite = unitVector(128);
    notFinite[5] = NAN;
    a.embeddings = std::vector<std::vector<float>>{
        unitVector(128, 1), unitVector(127), longer, notFinite, std::vector<float>(128, 0.0f),
        unitVector(128, 2)};
    profile.appearances.push_back(a);
    profile.appearances.push_back(FaceProfile::Appearance{}); // without embeddings
    EXPECT_EQ(profile.embeddings(),
              (std::vector<std::vector<float>>{unitVector(128, 1), unitVector(128, 2)}));
}

class FaceProfileStore : public ::testing::Test {
protected:
    FakeKeychain keychain;
    // The keychain's worker and the main queue, each turned by hand.
    ManualExecutor worker;
    ManualLoop main;
    KeychainHere here{keychain, main, &worker};

    // The keychain answers what was asked, and the answers reach the main thread.
    void answer()
    {
        while (worker.pending() || main.pendingTurns()) {
            worker.runAll();
            main.runUntilIdle();
        }
    }
};

TEST_F(FaceProfileStore, SavesUnderItsServiceAndLabelAndReadsBack)
{
    const FaceProfile profile = fullProfile();
    ASSERT_TRUE(profile.save());
    const auto* item = keychain.item("kestran.face", Keychain::account());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label, "KESTRAN — профиль лица");
    EXPECT_TRUE(FaceProfile::exists());
    EXPECT_EQ(FaceProfile::loadQuiet(), profile);
    EXPECT_FALSE(keychain.calls.back().allowUI);
    EXPECT_EQ(FaceProfile::load(), profile);
    EXPECT_TRUE(keychain.calls.back().allowUI);
    FaceProfile::remove();
    EXPECT_FALSE(FaceProfile::exists());
    EXPECT_FALSE(FaceProfile::loadQuiet());
}

TEST_F(FaceProfileStore, UnreadableItemsReadAsNone)
{
    keychain.put("kestran.face", Keychain::account(), bytesOf("not json"));
    EXPECT_FALSE(FaceProfile::loadQuiet());
    keychain.put("kestran.face", Keychain::account(), *fullProfile().encode(), true);
    EXPECT_FALSE(FaceProfile::loadQuiet());
    EXPECT_TRUE(FaceProfile::load());
}

TEST_F(FaceProfileStore, FailedWriteIsReported)
{
    keychain.writeStatus = KeychainStatus::interactionNotAllowed;
    EXPECT_FALSE(fullProfile().save());
    keychain.writeStatus.reset();
    FaceProfile broken;
    broken.geoThreshold = NAN;
    EXPECT_FALSE(broken.save());
    EXPECT_FALSE(FaceProfile::exists());
}

// The overview looks at the profile once a second: the keyring is asked once, then only after
// the Secret Service's own signals said something changed.
TEST_F(FaceProfileStore, WhetherItExistsIsAskedOnceApartAndFollowsTheKeyringsSignals)
{
    auto asks = [&] {
        return std::count_if(keychain.calls.begin(), keychain.calls.end(),
                             [](const FakeKeychain::Call& c) { return c.op == "exists"; });
    };
    // Looking never waits for the keychain: the one ask runs on its worker.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(FaceProfile::exists());
    EXPECT_EQ(worker.pending(), 1u);
    answer();
    EXPECT_FALSE(FaceProfile::exists());
    EXPECT_EQ(asks(), 1);

    // Another program stores one: seen once the keyring says an item changed.
    keychain.put("kestran.face", Keychain::account(), *fullProfile().encode());
    EXPECT_FALSE(FaceProfile::exists());
    FaceProfile::follow(SecretServiceEvent::itemsChanged);
    answer();
    EXPECT_TRUE(FaceProfile::exists());
    EXPECT_TRUE(FaceProfile::exists());
    EXPECT_EQ(asks(), 2);

    // Without a daemon nothing is asked; a new one is not known until it answered.
    FaceProfile::follow(SecretServiceEvent::stopped);
    EXPECT_FALSE(FaceProfile::exists());
    answer();
    EXPECT_EQ(asks(), 2);
    FaceProfile::follow(SecretServiceEvent::started);
    EXPECT_FALSE(FaceProfile::exists());
    answer();
    EXPECT_TRUE(FaceProfile::exists());
    EXPECT_EQ(asks(), 3);

    // Our own writes and reads are answers too.
    FaceProfile::remove();
    EXPECT_FALSE(FaceProfile::exists());
    ASSERT_TRUE(fullProfile().save());
    EXPECT_TRUE(FaceProfile::exists());
    keychain.items.clear();
    EXPECT_FALSE(FaceProfile::loadQuiet());
    EXPECT_FALSE(FaceProfile::exists());
    answer();
    EXPECT_EQ(asks(), 3);

    // A locked keyring holds no profile a scan could use, until it is unlocked.
    ASSERT_TRUE(fullProfile().save());
    keychain.locked = true;
    FaceProfile::follow(SecretServiceEvent::itemsChanged);
    answer();
    EXPECT_FALSE(FaceProfile::exists());
    keychain.locked = false;
    FaceProfile::follow(SecretServiceEvent::itemsChanged);
    answer();
    EXPECT_TRUE(FaceProfile::exists());
}

} // namespace
} // namespace kestran
