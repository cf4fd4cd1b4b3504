#include "pelmora/core/DeviceProtocol.h"

#include <set>

#include <nlohmann/json.hpp>

#include "pelmora/core/Utf16Field.h"

namespace pelmora {
namespace {

using nlohmann::json;

Status garbage(const std::string &why) {
    return Status::failure(PELM_ERR_DEVICE_PROTOCOL, "the device answered something unexpected (" + why + ")");
}

std::optional<uint16_t> idOf(const json &j) {
    if (j.is_number_unsigned()) {
        auto v = j.get<uint64_t>();
        if (v >= 1 && v <= 65535) return static_cast<uint16_t>(v);
    } else if (j.is_number_integer()) {
        auto v = j.get<int64_t>();
        if (v >= 1 && v <= 65535) return static_cast<uint16_t>(v);
    }
    return std::nullopt;
}

bool textField(const json &object, const char *key, size_t fieldSize, std::string &out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return fitsField(out, fieldSize);
}

json parse(std::string_view body) {
    // Without exceptions: anything unparsable comes back as "discarded".
    return json::parse(body.begin(), body.end(), nullptr, false);
}

}  // namespace

std::string encodeStatus(bool readable) { return json{{"readable", readable}}.dump(); }

std::optional<bool> decodeStatus(std::string_view body) {
    json j = parse(body);
    if (!j.is_object()) return std::nullopt;
    auto it = j.find("readable");
    if (it == j.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::string encodeReadRequest(std::string_view password) {
    return json{{"password", std::string(password)}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> decodeReadRequest(std::string_view body) {
    json j = parse(body);
    if (!j.is_object()) return std::nullopt;
    auto it = j.find("password");
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string encodeDeviceBook(const AddressBook &book) {
    json persons = json::array(), groups = json::array();
    for (const Person &p : book.persons) persons.push_back({{"id", p.id}, {"name", p.name}, {"fax", p.fax}});
    for (const Group &g : book.groups) groups.push_back({{"id", g.id}, {"name", g.name}, {"members", g.members}});
    return json{{"persons", std::move(persons)}, {"groups", std::move(groups)}}.dump(-1, ' ', false,
                                                                                   json::error_handler_t::replace);
}

Status decodeDeviceBook(std::string_view body, AddressBook &book) {
    json j = parse(body);
    if (j.is_discarded()) return garbage("not JSON");
    if (!j.is_object()) return garbage("not an address book");
    auto persons = j.find("persons"), groups = j.find("groups");
    if (persons == j.end() || !persons->is_array() || groups == j.end() || !groups->is_array())
        return garbage("no persons or groups");
    if (persons->size() > 65535 || groups->size() > 65535) return garbage("too many entries");
    AddressBook result;
    result.persons.reserve(persons->size());
    std::set<uint16_t> ids;
    for (const json &e : *persons) {
        if (!e.is_object()) return garbage("a person is not an object");
        Person p;
        auto id = e.contains("id") ? idOf(e["id"]) : std::nullopt;
        if (!id || !ids.insert(*id).second) return garbage("a person without a unique id");
        p.id = *id;
        if (!textField(e, "name", PELM_NAME_FIELD_SIZE, p.name) || !textField(e, "fax", PELM_FAX_FIELD_SIZE, p.fax))
            return garbage("a person's name or fax number does not fit");
        result.persons.push_back(std::move(p));
    }
    ids.clear();
    for (const json &e : *groups) {
        if (!e.is_object()) return garbage("a group is not an object");
        Group g;
        auto id = e.contains("id") ? idOf(e["id"]) : std::nullopt;
        if (!id || !ids.insert(*id).second) return garbage("a group without a unique id");
        g.id = *id;
        if (!textField(e, "name", PELM_NAME_FIELD_SIZE, g.name)) return garbage("a group's name does not fit");
        auto members = e.find("members");
        if (members == e.end() || !members->is_array() || members->size() > PELM_FAX_GROUP_MAX_MEMBERS)
            return garbage("a group's members");
        for (const json &m : *members) {
            auto mid = idOf(m);
            if (!mid) return garbage("a member id");
            g.members.push_back(*mid);
        }
        result.groups.push_back(std::move(g));
    }
    book = std::move(result);
    return Status::success();
}

}  // namespace pelmora
