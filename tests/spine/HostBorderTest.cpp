// The host's side of the border: print settings, session, printer and callback.
#include <gtest/gtest.h>

#include "platform/host/PDEPlugin.h"
#include "platform/host/PrintSystem.h"
#include "tests/support/TestSupport.h"

using namespace vdz::host;

TEST(HostPrintSettings, StoresTextAndFailsChosenKeys) {
    HostPrintSettings settings;
    // Starts as null so that the next check can show that a missing key leaves the caller's
    // pointer alone.
    const std::string *value = nullptr;
    EXPECT_EQ(PMPrintSettingsGetValue(&settings, "a", &value), kPMKeyNotFound);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(PMPrintSettingsSetValue(&settings, "a", "1"), noErr);
    // An empty text is a value like any other: the key stays present and reads back as "", not as
    // "not found".
    EXPECT_EQ(PMPrintSettingsSetValue(&settings, "a", ""), noErr);
    ASSERT_EQ(PMPrintSettingsGetValue(&settings, "a", &value), noErr);
    EXPECT_EQ(*value, "");

    settings.failWritesOf("b");
    EXPECT_EQ(PMPrintSettingsSetValue(&settings, "b", "x"), kPMGeneralError);
    EXPECT_EQ(settings.values().count("b"), 0u);
    // The log holds the two writes that succeeded on "a". The refused write of "b" is neither
    // stored nor logged.
    EXPECT_EQ(settings.writeLog(), (std::vector<std::string>{"a", "a"}));

    // The last argument locks the key, so the next write is turned away with its own error code
    // and the first value stays.
    EXPECT_EQ(PMPrintSettingsSetValue(&settings, "c", "kept", true), noErr);
    EXPECT_EQ(PMPrintSettingsSetValue(&settings, "c", "changed"), kPMKeyNotUnique);
    EXPECT_EQ(settings.values().at("c"), "kept");
}

TEST(HostPrintSystem, MissingHandlesAreInvalidParameters) {
    const std::string *value = nullptr;
    uint16_t type = 0;
    std::optional<std::string> uri;
    EXPECT_EQ(PMPrintSettingsGetValue(nullptr, "a", &value), kPMInvalidParameter);
    EXPECT_EQ(PMPrintSettingsSetValue(nullptr, "a", "b"), kPMInvalidParameter);
    EXPECT_EQ(PMSessionGetDestinationType(nullptr, nullptr, &type), kPMInvalidParameter);
    EXPECT_EQ(PMPrinterCopyDeviceURI(nullptr, &uri), kPMInvalidParameter);
}

TEST(HostPrintSystem, SessionAndPrinter) {
    HostPrintSettings settings;
    uint16_t type = 0;
    HostPrintSession file(kPMDestinationFile);
    EXPECT_EQ(PMSessionGetDestinationType(&file, &settings, &type), noErr);
    EXPECT_EQ(type, kPMDestinationFile);
    // A session without a destination must report an error, so that a caller does not go on with
    // the value left in type.
    HostPrintSession unknown(std::nullopt);
    EXPECT_NE(PMSessionGetDestinationType(&unknown, &settings, &type), noErr);

    std::optional<std::string> uri;
    HostPrinter usb("usb://Brenlo/Fax");
    EXPECT_EQ(PMPrinterCopyDeviceURI(&usb, &uri), noErr);
    EXPECT_EQ(uri, "usb://Brenlo/Fax");
    HostPrinter none(std::nullopt);
    // uri still holds the USB address from the call before, so finding it empty proves that the
    // call clears it.
    PMPrinterCopyDeviceURI(&none, &uri);
    EXPECT_EQ(uri, std::nullopt);
}

TEST(HostCallback, MarksTakenChoicesInThePPD) {
    auto ppd = vdz::test::openPPD(vdz::test::fixture("ppd/features.ppd"));
    ASSERT_TRUE(ppd);
    // The callback gets a plain pointer, so the printer description must outlive it. Marking
    // choices needs none of the other three objects, hence the nulls.
    HostCallback callback(ppd.get(), nullptr, nullptr, nullptr);
    EXPECT_TRUE(callback.willChangePPDOptionKeyValue_ppdChoice("ZVFaxImageQuality", "Photo"));
    EXPECT_STREQ(ppdFindMarkedChoice(ppd.get(), "ZVFaxImageQuality")->choice, "Photo");
    EXPECT_FALSE(callback.willChangePPDOptionKeyValue_ppdChoice("ZVFaxImageQuality", "NoSuchChoice"));
    EXPECT_FALSE(callback.willChangePPDOptionKeyValue_ppdChoice("NoSuchOption", "Photo"));
    callback.refuseChanges(true);
    EXPECT_FALSE(callback.willChangePPDOptionKeyValue_ppdChoice("ZVFaxImageQuality", "Standard"));
    // A refused change must leave the earlier choice marked.
    EXPECT_STREQ(ppdFindMarkedChoice(ppd.get(), "ZVFaxImageQuality")->choice, "Photo");
    // Every request is recorded, including the three turned down: an unknown choice, an unknown
    // option, and the one made while changes were refused.
    ASSERT_EQ(callback.changeRequests().size(), 4u);
    EXPECT_TRUE(callback.changeRequests()[0].taken);
}
