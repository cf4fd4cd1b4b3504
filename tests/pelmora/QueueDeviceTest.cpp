// The device named by a print queue's device URI: read with no set-up of its own, winning
// over the device of the settings while it is named, with the settings' device back after.
#include <gtest/gtest.h>

#include "pelmora/Pelmora.h"
#include "pelmora/core/Certificate.h"
#include "pelmora/core/QueueDevice.h"
#include "tests/pelmora/PelmoraTestSupport.h"

namespace pelmora::test {
namespace {

using Handle = std::unique_ptr<PELMData, void (*)(PELMData *)>;

class QueueDeviceTest : public PrivateHome {
protected:
    void TearDown() override {
        PelmDevice_SetPrinterDeviceURI(nullptr);
    }
    std::string book(const std::string &file, const std::string &name) {
        AddressBook content;
        content.persons = {person(name, "555")};
        return makeBook(file, content);
    }
    // The name of the one person the device that the library asks now serves.
    std::string firstName(const char *password) {
        Handle h(PELMData_Create(), PELMData_Delete);
        int32_t rc = PelmDevice_ReadData(nullptr, h.get(), PELM_DEVICE_READ_ADDRESS_BOOK, password);
        if (rc != PELM_OK) return "error " + std::to_string(rc);
        PELMFaxRecord p;
        if (PELMData_GetAt_Fax(h.get(), 0, &p) != PELM_OK) return "empty";
        return fieldText(p.name);
    }
    static std::string uri(const Device &d, const std::string &fingerprint) {
        return "vuruzodoz://127.0.0.1:" + std::to_string(d.port()) + "/?fingerprint=" + fingerprint;
    }
};

TEST_F(QueueDeviceTest, TheQueuesDeviceIsReadWithoutSetUpAndWinsOverTheSettingsWhileNamed) {
    Device queue(scratch(), book("queue.pab", "Queue Person"), "1234");
    Device separate(scratch(), book("separate.pab", "Separate Person"), "1234");

    // Nothing set up: the queue's URI alone is enough.
    EXPECT_EQ(firstName("1234"), "error " + std::to_string(PELM_ERR_NO_DEVICE));
    ASSERT_EQ(PelmDevice_SetPrinterDeviceURI(uri(queue, queue.fingerprint()).c_str()), PELM_OK);
    EXPECT_EQ(PelmDevice_GetStatus(nullptr, nullptr), PELM_STATUS_READABLE);
    EXPECT_EQ(firstName("1234"), "Queue Person");

    // A device set up separately does not take the queue's place ...
    writeSettings(settings(), "127.0.0.1", separate.port(), separate.fingerprint(), 3000);
    EXPECT_EQ(firstName("1234"), "Queue Person");
    // ... and is read again for a queue of another kind, or none.
    for (const char *other : {"ipp://192.0.2.10/ipp/print", "usb://Maker/Model", static_cast<const char *>(nullptr)}) {
        ASSERT_EQ(PelmDevice_SetPrinterDeviceURI(other), PELM_OK);
        EXPECT_EQ(firstName("1234"), "Separate Person") << (other ? other : "no URI");
    }
    // The queue pins its device's certificate: another device at that address is refused
    // before the password is sent.
    ASSERT_EQ(PelmDevice_SetPrinterDeviceURI(uri(queue, separate.fingerprint()).c_str()), PELM_OK);
    EXPECT_EQ(firstName("1234"), "error " + std::to_string(PELM_ERR_DEVICE_CERTIFICATE));
    // A damaged vuruzodoz URI names no device: the settings' one is used and the caller told.
    EXPECT_EQ(PelmDevice_SetPrinterDeviceURI("vuruzodoz://127.0.0.1/?fingerprint=x"), PELM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(firstName("1234"), "Separate Person");
}

TEST(QueueDeviceURI, TakesTheBackendsFormAndRefusesTheRest) {
    const std::string fp = "SHA256:" + std::string(64, 'a');
    struct Case {
        std::string uri;
        std::string host;  // empty: refused
        int port = 0;
    } cases[] = {
        {"vuruzodoz://192.0.2.7:8443/?fingerprint=" + fp, "192.0.2.7", 8443},
        {"VURUZODOZ://192.0.2.7:8443?fingerprint=" + fp, "192.0.2.7", 8443},
        {"vuruzodoz://[::1]:9/?fingerprint=" + fp, "::1", 9},
        {"vuruzodoz://[2001:db8::5]:9/?fingerprint=" + fp, "2001:db8::5", 9},
        {"vuruzodoz://192.0.2.7:8443/?x=1&fingerprint=SHA256%3A" + std::string(64, 'a') + "&y", "192.0.2.7", 8443},
        {"vuruzodoz://printer.example:8443/?fingerprint=" + fp, ""},
        {"vuruzodoz://192.0.2.7/?fingerprint=" + fp, ""},
        {"vuruzodoz://192.0.2.7:0/?fingerprint=" + fp, ""},
        {"vuruzodoz://192.0.2.7:65536/?fingerprint=" + fp, ""},
        {"vuruzodoz://192.0.2.7:84a3/?fingerprint=" + fp, ""},
        {"vuruzodoz://192.0.2.7:8443/", ""},
        {"vuruzodoz://192.0.2.7:8443/?fingerprint=SHA256:abc", ""},
        {"vuruzodoz://user@192.0.2.7:8443/?fingerprint=" + fp, ""},
        {"vuruzodoz://[::1:9/?fingerprint=" + fp, ""},
        {"vuruzodoz://192.0.2.7%00:8443/?fingerprint=" + fp, ""},
        {"ipp://192.0.2.7:8443/?fingerprint=" + fp, ""},
        {"vuruzodoz://192.0.2.7:8443/?fingerprint=" + fp + " ", ""},
    };
    for (const auto &c : cases) {
        std::string error;
        auto d = parseQueueDeviceURI(c.uri, &error);
        if (c.host.empty()) {
            EXPECT_FALSE(d) << c.uri;
            EXPECT_FALSE(error.empty()) << c.uri;
            continue;
        }
        ASSERT_TRUE(d) << c.uri << ": " << error;
        EXPECT_EQ(d->host, c.host) << c.uri;
        EXPECT_EQ(d->port, c.port) << c.uri;
        EXPECT_EQ(d->fingerprint, *normalizeFingerprint(fp)) << c.uri;
    }
}

}  // namespace
}  // namespace pelmora::test
