#pragma once
// A local publishing service in the shape of the Windows DDE management library: instances,
// string handles compared without regard to case, a registered service name, conversations
// on a service and topic, requests, advise links fed on every post, and data handles. It
// serves the sockets of dde_places on the installed descriptor watcher's thread (the
// user-interface thread in the program); every call here is made on that thread, and the
// callback runs on it. The bytes on the socket are those of dde_wire.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

using DdeInstance = std::uint32_t;      // 0: none
using DdeString = std::uint32_t;        // string handle; 0: none (any, in a wildcard)
using DdeConversation = std::uint32_t;  // one client's connection
using DdeData = std::uintptr_t;         // data handle, or a callback's TRUE (1) / FALSE (0)

constexpr std::uint32_t CF_TEXT = 1;

// Transactions that reach the callback.
constexpr std::uint32_t XTYP_ADVSTART = 0x1030;
constexpr std::uint32_t XTYP_CONNECT = 0x1062;
constexpr std::uint32_t XTYP_ADVREQ = 0x2022;
constexpr std::uint32_t XTYP_REQUEST = 0x20B0;
constexpr std::uint32_t XTYP_WILDCONNECT = 0x20E2;
constexpr std::uint32_t XTYP_EXECUTE = 0x4050;
constexpr std::uint32_t XTYP_POKE = 0x4090;
constexpr std::uint32_t XTYP_ADVSTOP = 0x8040;

// Flags of dde_initialize. Failed pokes and executes are answered here without the callback;
// registration notices do not exist on this service, so their flags change nothing.
constexpr std::uint32_t APPCLASS_STANDARD = 0;
constexpr std::uint32_t CBF_FAIL_EXECUTES = 0x8000;
constexpr std::uint32_t CBF_FAIL_POKES = 0x10000;
constexpr std::uint32_t CBF_SKIP_REGISTRATIONS = 0x80000;
constexpr std::uint32_t CBF_SKIP_UNREGISTRATIONS = 0x100000;

constexpr std::uint32_t DNS_REGISTER = 0x1;
constexpr std::uint32_t DNS_UNREGISTER = 0x2;
constexpr std::uint32_t HDATA_APPOWNED = 0x1;
constexpr DdeData DDE_FACK = 0x8000;  // a poke or execute the callback accepted

constexpr std::uint32_t DMLERR_NO_ERROR = 0;
constexpr std::uint32_t DMLERR_INVALIDPARAMETER = 0x4006;
constexpr std::uint32_t DMLERR_SYS_ERROR = 0x400F;

// (transaction type, clipboard format, conversation, first and second string handle, data
// handle, two data words) -> a data handle, TRUE/FALSE or DDE_FACK, by transaction.
using DdeCallback = std::function<DdeData(std::uint32_t type, std::uint32_t format, DdeConversation conversation,
                                          DdeString hsz1, DdeString hsz2, DdeData data, std::uintptr_t data1,
                                          std::uintptr_t data2)>;

// DMLERR_NO_ERROR and a new instance in `instance`, which must be 0. Fails with
// DMLERR_SYS_ERROR while no descriptor watcher is installed.
std::uint32_t dde_initialize(DdeInstance& instance, DdeCallback callback, std::uint32_t flags);
// Unregisters the service and ends every conversation (the clients see their connection
// close). False for an unknown instance, or when called from within its own callback.
bool dde_uninitialize(DdeInstance instance);

// A handle for a UTF-8 name; the same name in any case gives the same handle, counted once
// more. 0 for an unknown instance.
DdeString dde_create_string_handle(DdeInstance instance, std::string_view text);
bool dde_free_string_handle(DdeInstance instance, DdeString handle);
// 0 when both name the same text without regard to case (or both are 0), else -1 or 1.
int dde_cmp_string_handles(DdeString first, DdeString second);
std::string dde_query_string(DdeInstance instance, DdeString handle);

// DNS_REGISTER starts listening for `service` (one per instance) in dde_folder();
// DNS_UNREGISTER stops it (0 for any), leaving running conversations alone. Nonzero on
// success. A socket that has not connected to a topic within a few seconds is closed, and
// when every place is held the one that has waited longest without connecting makes room.
// An accepted advise link receives the item's current value at once (XTYP_ADVREQ for that
// link alone), so the callback need not post on XTYP_ADVSTART.
DdeData dde_name_service(DdeInstance instance, DdeString service, std::uint32_t command);

// Asks the callback (XTYP_ADVREQ) for the item's value once for every advise link on this
// topic and item, and sends each answer to its client. False for an unknown instance.
bool dde_post_advise(DdeInstance instance, DdeString topic, DdeString item);

// (No DDE call has this:) why the instance's last DNS_REGISTER failed, for the user; empty
// after a registration that succeeded.
std::string dde_registration_failure(DdeInstance instance);

// A data handle holding `size` bytes from `bytes` placed at `offset` in the block, for the
// item and clipboard format. The handle a callback returns is freed once sent, unless made
// HDATA_APPOWNED.
DdeData dde_create_data_handle(DdeInstance instance, const void* bytes, std::size_t size, std::size_t offset,
                               DdeString item, std::uint32_t format, std::uint32_t flags);
// Copies at most `max` bytes from `offset` into `destination` and returns their number; with
// no destination, returns the size of the block.
std::size_t dde_get_data(DdeData data, void* destination, std::size_t max, std::size_t offset);
bool dde_free_data_handle(DdeData data);

// A wildcard connect's answer is a block of (service, topic) pairs ended by (0, 0).
struct DdeStringPair {
    DdeString service;
    DdeString topic;
};
