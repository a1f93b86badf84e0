// The local publishing service on real sockets: a server instance served by a poll loop on
// its own thread (the program's user-interface thread), clients on the test's thread.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <list>
#include <thread>

#include "platform/dde.h"
#include "platform/dde_client.h"
#include "platform/dde_places.h"
#include "platform/dde_wire.h"
#include "platform/descriptor_watch.h"
#include "platform/user_folders.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/temp_folder.h"

namespace {
using namespace std::chrono_literals;
// The topic holds a non-ASCII letter, so the any-case matching tested below must fold Ś as well as
// ASCII.
constexpr const char* TOPIC = "Ciśnienie#7";

// Each entry in /proc/self/fd is one open descriptor. The iterator holds one of its own while it
// runs, so a count means something only next to another count taken the same way.
std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Checks the condition every 5 ms for up to 20 s. It returns false on timeout instead of hanging
// the test.
bool eventually(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(5ms);  // polling a condition of another process, not a wait for time
    }
    return true;
}

// Reads everything a socket holds until it ends; false if it does not end in time.
bool reads_to_end(int fd) {
    // Whatever arrives is read and thrown away. Only the end of the stream matters.
    char bytes[65536];
    const auto limit = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        // The time left is computed again on each round, so all the polls together stay within the
        // one 20 s limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // A poll that times out or fails means the socket did not end in time.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        // MSG_DONTWAIT keeps a wakeup with nothing to read from blocking. EAGAIN goes back to
        // poll. Zero means an orderly close, and any other error, such as a reset, also counts as
        // ended.
        const ssize_t count = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (count == 0 || (count < 0 && errno != EAGAIN)) return true;
    }
}

// A server offering one service and topic with the items "Item" and "Big", whose callback
// would accept pokes and executes, so that refusing them is the instance's own doing.
class DdeServiceTest : public ::testing::Test {
protected:
    // Runs `work` on the loop's thread, as the program runs everything of the service on its
    // user-interface thread, and returns its result.
    template <typename F>
    auto on_loop(F work) {
        // The packaged task carries the result, or an exception, back to the test's thread through
        // the future.
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        // Capturing the task by reference works because get() below waits until the loop has run
        // it.
        loop_.post([&task] { task(); });
        return result.get();
    }

    DdeServiceTest() {
        // The loop becomes the watcher before any server exists, and the earlier watcher is kept
        // for the destructor to restore.
        previous_watcher_ = install_descriptor_watcher(&loop_);
        // The loop runs in 20 ms slices, so it sees stopping_ within about that time.
        thread_ = std::thread([this] {
            while (!stopping_) loop_.run_once(20ms);
        });
    }
    ~DdeServiceTest() override {
        // Instances are uninitialised while the loop still runs, because on_loop needs the loop to
        // run its task. Only afterwards is the thread stopped and the watcher put back.
        on_loop([this] {
            for (const Served& s : served_) dde_uninitialize(s.instance);
            return 0;
        });
        stopping_ = true;
        thread_.join();
        install_descriptor_watcher(previous_watcher_);
    }


    // One server's instance and handles.
    struct Served {
        // Zero marks a handle not yet made.
        DdeInstance instance = 0;
        DdeString service = 0, topic = 0, item = 0, big = 0;
    };

    // Starts a server of `service` with `topic`.
    DdeInstance serve(const std::string& service = "Svc", const std::string& topic = TOPIC) {
        return on_loop([&] {
            Served& s = served_.emplace_back();
            // The flags make the instance refuse pokes and executes before the callback is asked.
            // The callback itself would accept them.
            EXPECT_EQ(dde_initialize(s.instance, [this, &s](auto... a) { return callback(s, a...); },
                                     CBF_FAIL_POKES | CBF_FAIL_EXECUTES),
                      DMLERR_NO_ERROR);
            s.service = dde_create_string_handle(s.instance, service);
            s.topic = dde_create_string_handle(s.instance, topic);
            s.item = dde_create_string_handle(s.instance, "Item");
            s.big = dde_create_string_handle(s.instance, "Big");
            // A nonzero result means the service name was registered.
            EXPECT_NE(dde_name_service(s.instance, s.service, DNS_REGISTER), 0u);
            return s.instance;
        });
    }

    DdeData callback(const Served& s, std::uint32_t type, std::uint32_t format, DdeConversation, DdeString hsz1,
                     DdeString hsz2, DdeData, std::uintptr_t, std::uintptr_t) {
        // A transaction is valid only in CF_TEXT, on this server's topic, for "Item" or "Big".
        const bool valid = format == CF_TEXT && dde_cmp_string_handles(hsz1, s.topic) == 0 &&
                           (dde_cmp_string_handles(hsz2, s.item) == 0 || dde_cmp_string_handles(hsz2, s.big) == 0);
        switch (type) {
        // Any connect naming this topic is accepted.
        case XTYP_CONNECT: return dde_cmp_string_handles(hsz1, s.topic) == 0;
        case XTYP_WILDCONNECT: {
            // A null handle stands for any name. A topic or service that is given but differs
            // yields no pairs.
            if ((hsz1 && dde_cmp_string_handles(hsz1, s.topic)) || (hsz2 && dde_cmp_string_handles(hsz2, s.service)))
                return 0;
            // The list of pairs ends with a zero pair.
            const DdeStringPair pairs[2] = {{s.service, s.topic}, {0, 0}};
            return dde_create_data_handle(s.instance, pairs, sizeof pairs, 0, 0, format, 0);
        }
        case XTYP_REQUEST:
        case XTYP_ADVREQ: {
            if (!valid) return 0;
            const bool big = dde_cmp_string_handles(hsz2, s.big) == 0;
            // "Big" puts 60000 'x' in front of the value, so each update exceeds 60 kB. Tests read
            // the value back with substr(60000).
            const std::string text = big ? std::string(60000, 'x') + value_ : value_;
            return dde_create_data_handle(s.instance, text.data(), text.size(), 0, hsz2, CF_TEXT, 0);
        }
        case XTYP_ADVSTART: return valid;  // the layer sends the first value itself
        case XTYP_POKE:
        // Acknowledging here shows that any refusal of pokes and executes comes from the
        // instance's flags.
        case XTYP_EXECUTE: return DDE_FACK;
        default: return 0;
        }
    }

    // Posts a new value of "Item" (or "Big") on the latest server.
    void post(const std::string& value, bool big = false) {
        // value_ is changed on the loop's thread just before the post. The callback, which runs on
        // that same thread, then serves the new value.
        on_loop([&] {
            value_ = value;
            const Served& s = served_.back();
            return dde_post_advise(s.instance, s.topic, big ? s.big : s.item);
        });
    }

    // A socket connected to the first service of the folder, with nothing said yet.
    int raw_connection() const {
        // Only the first socket file in the folder is used.
        const std::vector<std::string> sockets = service_sockets(folder_);
        if (sockets.empty()) return -1;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The zeroed address together with the size less one leaves sun_path terminated.
        std::strncpy(address.sun_path, sockets[0].c_str(), sizeof address.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // On failure the socket is closed and -1 returned, so callers check for a negative
        // descriptor.
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    TempFolder base_;
    // Members are initialised in declaration order, so base_ exists before folder_ is taken from
    // it.
    const std::string folder_ = base_.file("services");
    // VT310_DDE_DIR points the service at folder_, the folder that raw_connection and the clients
    // use.
    ScopedVariable dde_dir_{"VT310_DDE_DIR", folder_.c_str()};
    PollLoop loop_;
    // The comma decimal is the text every client should receive for "Item".
    std::string value_ = "1013,2";

private:
    // A list keeps each Served at a fixed address as servers are added, which the callback's
    // captured reference needs.
    std::list<Served> served_;
    DescriptorWatcher* previous_watcher_ = nullptr;
    // Atomic because the destructor writes it while the loop's thread reads it.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

TEST(DdeWire, FramesAreCutOnlyWhereTheirLengthsSay) {
    // A request frame: the name "Wynik" followed by a 16-bit field.
    const std::string request = DdeFrameWriter(DDE_FRAME_REQUEST).name("Wynik").u16(1).frame();
    // The length prefix is little-endian. 01 00 01 00 reads as 65537, one past the limit, and a
    // zero length is never a frame.
    const struct { const char* what; std::string bytes; DdeFrameBuffer::Result result; } cases[] = {
        {"whole frame", request, DdeFrameBuffer::FRAME},
        {"length only", request.substr(0, 3), DdeFrameBuffer::NEED_MORE},
        {"half a body", request.substr(0, 8), DdeFrameBuffer::NEED_MORE},
        {"zero length", std::string("\0\0\0\0", 4), DdeFrameBuffer::MALFORMED},
        {"huge length", std::string("\xFF\xFF\xFF\x7F\x03", 5), DdeFrameBuffer::MALFORMED},
        {"one past the limit", std::string("\x01\x00\x01\x00", 4), DdeFrameBuffer::MALFORMED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DdeFrameBuffer buffer;
        buffer.append(c.bytes.data(), c.bytes.size());
        DdeFrame frame;
        EXPECT_EQ(buffer.next(frame), c.result);
    }
    DdeFrameBuffer buffer;
    // Two frames in one append must come out one at a time and in order.
    const std::string two = request + DdeFrameWriter(DDE_FRAME_ACK).u8(1).frame();
    buffer.append(two.data(), two.size());
    DdeFrame frame;
    ASSERT_EQ(buffer.next(frame), DdeFrameBuffer::FRAME);
    DdeFrameReader body(frame.body);
    EXPECT_EQ(body.name(), "Wynik");
    EXPECT_EQ(body.u16(), 1);
    // complete() holds only when the reader has used the whole body.
    EXPECT_TRUE(body.complete());
    ASSERT_EQ(buffer.next(frame), DdeFrameBuffer::FRAME);
    EXPECT_EQ(frame.type, DDE_FRAME_ACK);
    // After both frames nothing is left buffered.
    EXPECT_EQ(buffer.buffered(), 0u);
    // A name that claims more bytes than the body holds is never read past the body.
    DdeFrameReader overrun(std::string_view("\x10\x00" "abc", 5));
    overrun.name();
    EXPECT_FALSE(overrun.ok());
}

TEST_F(DdeServiceTest, NamesAnyCaseRequestAndAdviseLinkFromItsFirstValueToItsStop) {
    serve();
    DdeClient client;
    // Service and topic match in any case, including the Ś.
    ASSERT_EQ(client.connect(folder_, "SVC", "CIŚNIENIE#7"), DdeClientResult::OK);
    std::string data;
    ASSERT_EQ(client.request("item", CF_TEXT, data), DdeClientResult::OK);
    EXPECT_EQ(data, "1013,2");

    ASSERT_EQ(client.advise_start("ITEM", CF_TEXT), DdeClientResult::OK);
    DdeUpdate update;
    // The first value comes without any post.
    ASSERT_EQ(client.next_update(update, 5s), DdeClientResult::OK);  // the current value at once
    EXPECT_EQ(update.data, "1013,2");
    // The update carries the item name as the client spelled it in advise_start, not as the server
    // spells it.
    EXPECT_EQ(update.item, "ITEM");
    for (const char* value : {"1013,3", "1013,3", "1013,4"}) {  // every post, changed or not
        post(value);
        ASSERT_EQ(client.next_update(update, 5s), DdeClientResult::OK);
        EXPECT_EQ(update.data, value);
    }
    // A stop in another case still matches the link started as "ITEM".
    ASSERT_EQ(client.advise_stop("item", CF_TEXT), DdeClientResult::OK);
    post("1013,5");
    // Frames come in order: an update sent after the stop would arrive before this answer.
    ASSERT_EQ(client.request("Item", CF_TEXT, data), DdeClientResult::OK);
    // A zero wait only checks what has already arrived.
    EXPECT_EQ(client.next_update(update, 0ms), DdeClientResult::TIMED_OUT);
    EXPECT_EQ(client.advise_stop("Item", CF_TEXT), DdeClientResult::REFUSED);  // no link any more
}

TEST_F(DdeServiceTest, WhatTheServerDoesNotOfferIsRefused) {
    serve();
    DdeClient other_topic, other_service;
    // An unknown topic is refused by the server's callback. An unknown service finds no server at
    // all, so the results differ.
    EXPECT_EQ(other_topic.connect(folder_, "Svc", "Ciśnienie#8"), DdeClientResult::REFUSED);
    EXPECT_EQ(other_service.connect(folder_, "Other", TOPIC), DdeClientResult::NO_SERVICE);

    DdeClient client;
    ASSERT_EQ(client.connect(folder_, "Svc", TOPIC), DdeClientResult::OK);
    std::string data;
    const struct { const char* what; std::function<DdeClientResult()> transaction; } cases[] = {
        {"request of an unknown item", [&] { return client.request("Nothing", CF_TEXT, data); }},
        {"request in another format", [&] { return client.request("Item", 13, data); }},
        {"advise of an unknown item", [&] { return client.advise_start("Nothing", CF_TEXT); }},
        {"advise in another format", [&] { return client.advise_start("Item", 2); }},
        {"poke", [&] { return client.poke("Item", CF_TEXT, "1000,0"); }},
        {"execute", [&] { return client.execute("[close]"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.transaction(), DdeClientResult::REFUSED);
    }
    ASSERT_EQ(client.request("Item", CF_TEXT, data), DdeClientResult::OK);  // the conversation goes on
}

TEST_F(DdeServiceTest, AWildcardConnectYieldsThePairsThatMatch) {
    serve();
    // An empty service or topic matches any. Given names match in any case.
    const struct { const char* service; const char* topic; std::size_t pairs; } cases[] = {
        {"", "", 1}, {"svc", "", 1}, {"", "ciśnienie#7", 1}, {"Other", "", 0}, {"", "Ciśnienie#8", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.service) + "|" + c.topic);
        const auto pairs = dde_wild_connect(folder_, c.service, c.topic, CF_TEXT);
        ASSERT_EQ(pairs.size(), c.pairs);
        if (c.pairs) {
            EXPECT_EQ(pairs[0].service, "Svc");
            EXPECT_EQ(pairs[0].topic, TOPIC);
        }
    }
}

TEST_F(DdeServiceTest, UninitialisingEndsEveryConversationAndTheService) {
    const DdeInstance instance = serve();
    DdeClient linked, idle;
    ASSERT_EQ(linked.connect(folder_, "Svc", TOPIC), DdeClientResult::OK);
    ASSERT_EQ(idle.connect(folder_, "Svc", TOPIC), DdeClientResult::OK);
    ASSERT_EQ(linked.advise_start("Item", CF_TEXT), DdeClientResult::OK);
    DdeUpdate update;
    ASSERT_EQ(linked.next_update(update, 5s), DdeClientResult::OK);
    // Uninitialising returns true on success.
    EXPECT_TRUE(on_loop([&] { return dde_uninitialize(instance); }));
    EXPECT_EQ(linked.next_update(update, 5s), DdeClientResult::ENDED);
    // The idle conversation, which has no link, ends too.
    EXPECT_EQ(idle.next_update(update, 5s), DdeClientResult::ENDED);
    // The service's socket file goes as well, so a later client finds no service.
    EXPECT_TRUE(service_sockets(folder_).empty());
    DdeClient late;
    EXPECT_EQ(late.connect(folder_, "Svc", TOPIC), DdeClientResult::NO_SERVICE);
}

TEST_F(DdeServiceTest, AMalformedFrameEndsThatClientAndNothingElse) {
    serve();
    DdeClient bystander;
    ASSERT_EQ(bystander.connect(folder_, "Svc", TOPIC), DdeClientResult::OK);
    const std::string connect = DdeFrameWriter(DDE_FRAME_CONNECT).name("Svc").name(TOPIC).frame();
    // Cases marked connected send their bytes in the middle of a conversation, after a real
    // connect. The others send on a fresh socket that has not connected.
    const struct { const char* what; bool connected; std::string bytes; } cases[] = {
        {"zero length", false, std::string("\0\0\0\0", 4)},
        {"huge length", false, std::string("\xFF\xFF\xFF\xFF\x03", 5)},
        {"junk", false, "GET / HTTP/1.1\r\n\r\n"},
        {"unknown type", true, DdeFrameWriter(0x7E).u8(0).frame()},
        {"name longer than its frame", true, std::string("\x05\x00\x00\x00\x03\xFF\x00" "ab", 9)},
        {"bytes after the last field", true, DdeFrameWriter(DDE_FRAME_REQUEST).name("Item").u16(1).u8(9).frame()},
        {"request before connect", false, DdeFrameWriter(DDE_FRAME_REQUEST).name("Item").u16(1).frame()},
        {"second connect", true, connect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DdeClient client;
        int fd = -1;
        if (c.connected) {
            ASSERT_EQ(client.connect(folder_, "Svc", TOPIC), DdeClientResult::OK);
            fd = client.descriptor();
        } else {
            fd = raw_connection();
            ASSERT_GE(fd, 0);
        }
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
        ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
        // The server closes only this connection.
        EXPECT_TRUE(reads_to_end(fd));
        if (!c.connected) close(fd);
        std::string data;
        // After each bad client, the bystander's conversation still answers.
        EXPECT_EQ(bystander.request("Item", CF_TEXT, data), DdeClientResult::OK);
    }
}


TEST_F(DdeServiceTest, AClientThatNeverReadsIsDroppedWhileTheOthersKeepTheirPace) {
    serve();
    DdeClient stalled, reader;
    ASSERT_EQ(stalled.connect(folder_, "Svc", TOPIC), DdeClientResult::OK);
    ASSERT_EQ(stalled.advise_start("Big", CF_TEXT), DdeClientResult::OK);
    ASSERT_EQ(reader.connect(folder_, "Svc", TOPIC), DdeClientResult::OK);
    ASSERT_EQ(reader.advise_start("Big", CF_TEXT), DdeClientResult::OK);
    DdeUpdate update;
    // The first value, which arrives at once, is taken off first.
    ASSERT_EQ(reader.next_update(update, 5s), DdeClientResult::OK);
    // 60 kB an update: the stalled client's socket and queue fill within a few dozen.
    for (int i = 0; i < 40; ++i) {
        post(std::to_string(i), true);
        ASSERT_EQ(reader.next_update(update, 5s), DdeClientResult::OK);
        // The value sits after the 60000 padding bytes, so this checks that updates arrive in
        // order.
        ASSERT_EQ(update.data.substr(60000), std::to_string(i));
    }
    // The server ends the stalled connection instead of buffering without bound.
    EXPECT_TRUE(reads_to_end(stalled.descriptor()));
}

TEST_F(DdeServiceTest, AClientKilledMidTransactionLeavesNoDescriptor) {
    serve();
    const std::string connect = DdeFrameWriter(DDE_FRAME_CONNECT).name("Svc").name(TOPIC).frame();
    const std::string request = DdeFrameWriter(DDE_FRAME_REQUEST).name("Big").u16(CF_TEXT).frame();
    const struct { const char* what; std::string bytes; } cases[] = {
        {"half a frame sent", connect + request.substr(0, 6)},
        {"answers never read", connect + request + request + request + request + request + request},
    };
    // The baseline is taken after serve, so it includes the server's listening socket.
    const std::size_t before = on_loop([] { return open_descriptors(); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int ready[2];
        // The pipe lets the child report whether its whole send went out.
        ASSERT_EQ(pipe(ready), 0);
        const int fd = raw_connection();
        ASSERT_GE(fd, 0);
        const pid_t child = fork();
        if (child == 0) {
            // Only calls a forked child of a threaded program may make.
            const bool sent = send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(c.bytes.size());
            [[maybe_unused]] ssize_t ignored = write(ready[1], sent ? "1" : "0", 1);
            // The child keeps its end open until it is killed, so the connection ends only through
            // the kill.
            pause();
            _exit(0);
        }
        close(fd);  // from now on the child holds the only end
        char sent = 0;
        ASSERT_EQ(read(ready[0], &sent, 1), 1);
        EXPECT_EQ(sent, '1');
        close(ready[0]);
        close(ready[1]);
        // One more descriptor than the baseline: the server has accepted the connection and holds
        // its end.
        EXPECT_TRUE(eventually([&] { return open_descriptors() == before + 1; }));  // the server's end
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        // The kill closes the child's end, and the server must then close its own end, even with
        // half a frame or unread answers pending.
        EXPECT_TRUE(eventually([&] { return open_descriptors() == before; }));
    }
    DdeClient client;
    // The service still accepts connections after both kills.
    EXPECT_EQ(client.connect(folder_, "Svc", TOPIC), DdeClientResult::OK);
}

TEST_F(DdeServiceTest, AnotherUsersConnectionIsClosedUnanswered) {
    // Only root can switch to another user in the child.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    serve();
    // Open the folder and socket to everyone, so that only the peer check stands in the way.
    ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(service_sockets(folder_)[0].c_str(), 0777), 0);
    ASSERT_EQ(chmod(base_.path().c_str(), 0755), 0);
    const std::string path = service_sockets(folder_)[0];
    const std::string connect = DdeFrameWriter(DDE_FRAME_CONNECT).name("Svc").name(TOPIC).frame();
    const pid_t child = fork();
    if (child == 0) {
        // Exit code 10 means the child could not become another user.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        // With the folder and socket open to all, a failed connect, exit 11, would mean the
        // permissions rather than the peer check turned it away.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(11);
        if (send(fd, connect.data(), connect.size(), MSG_NOSIGNAL) < 0) _exit(0);  // already closed
        char byte;
        // A read that ends or fails means the server closed without answering, which is what the
        // test wants.
        _exit(recv(fd, &byte, 1, 0) <= 0 ? 0 : 12);  // the server answered a stranger
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit 0 is the only result in which the server stayed silent to the other user.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    DdeClient own;
    // The server still serves its own user.
    EXPECT_EQ(own.connect(folder_, "Svc", TOPIC), DdeClientResult::OK);
}

TEST(DdePlaces, AMissingFolderIsMadePrivateAndAnOpenOneIsRefusedWithItsModeKept) {
    TempFolder base;
    const std::string folder = base.file("services");
    const struct { const char* what; std::function<void()> prepare; bool accepted; unsigned mode; bool needs_root; } cases[] = {
        {"missing", [] {}, true, 0700, false},
        {"missing with its parents", [&] { std::filesystem::remove_all(base.file("a")); }, true, 0700, false},
        {"ours and private", [&] { mkdir(folder.c_str(), 0700); }, true, 0700, false},
        // Others may rely on reaching these: a home at 0755, a shared folder such as /tmp.
        {"ours but open", [&] { mkdir(folder.c_str(), 0755); chmod(folder.c_str(), 0755); }, false, 0755, false},
        {"shared and sticky", [&] { mkdir(folder.c_str(), 0700); chmod(folder.c_str(), 01777); }, false, 01777, false},
        {"a symbolic link", [&] { symlink(base.path().c_str(), folder.c_str()); }, false, 0, false},
        {"a file", [&] { close(creat(folder.c_str(), 0600)); }, false, 0, false},
        {"another user's", [&] {
             mkdir(folder.c_str(), 0700);
             // chown succeeds only as root, which is why this case needs root.
             [[maybe_unused]] int ignored = chown(folder.c_str(), 65534, 65534);
         }, false, 0700, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without root the case is skipped, not failed.
        if (c.needs_root && geteuid() != 0) continue;
        // Each case starts with no folder.
        std::filesystem::remove_all(folder);
        c.prepare();
        // The "parents" case names a path two levels below a missing folder.
        const std::string path = std::string(c.what).find("parents") != std::string::npos ? base.file("a/b/services") : folder;
        std::string error;
        EXPECT_EQ(prepare_dde_folder(path, error), c.accepted) << error;
        // A refusal always comes with an error text, and an acceptance never does.
        EXPECT_EQ(error.empty(), c.accepted) << error;
        struct stat info {};
        // Mode 0 skips the check, for the link and the file, which are not folders of their own.
        if (c.mode) {
            ASSERT_EQ(lstat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, c.mode);
        }
        ServicePlace place;
        // Claiming a place must agree with the folder check. Release is called even after a
        // refused claim.
        EXPECT_EQ(claim_service_place(path, "Svc", place, error), c.accepted);
        release_service_place(place);
    }
}

TEST(DdePlaces, ServersAndClientsFindOnePrivateFolderWhereverTheSessionLeavesThem) {
    const std::string uid = std::to_string(getuid());
    // "/run/" plus 80 characters is too long to hold the socket names.
    const std::string long_folder = "/run/" + std::string(80, 'r');
    const struct {
        const char* what;
        const char *own, *runtime, *state, *home;
        std::string folder;
    } cases[] = {
        {"the folder asked for", "/srv/dde", "/run/user/7", "/s", "/h", "/srv/dde"},
        {"the runtime folder", nullptr, "/run/user/7", "/s", "/h", "/run/user/7/vt310-dde"},
        {"no runtime folder", nullptr, nullptr, "/s", "/h", "/s/vt310/dde"},
        {"a relative runtime folder", "", "run", nullptr, "/h", "/h/.local/state/vt310/dde"},
        {"a runtime folder too long for a socket's address", nullptr, long_folder.c_str(), "/s", "/h", "/s/vt310/dde"},
        {"no home either", nullptr, nullptr, nullptr, nullptr, "/tmp/vt310-" + uid + "/dde"},
        {"a state folder too long", nullptr, nullptr, long_folder.c_str(), "/h", "/tmp/vt310-" + uid + "/dde"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A null value unsets the variable.
        ScopedVariable own("VT310_DDE_DIR", c.own), runtime("XDG_RUNTIME_DIR", c.runtime),
            state("XDG_STATE_HOME", c.state), home("HOME", c.home);
        EXPECT_EQ(dde_folder(), c.folder);
        // The folder must leave room in sun_path for a slash, the longest socket name and the
        // terminator.
        EXPECT_LE(dde_folder().size() + 1 + DDE_SOCKET_NAME_MAX, sizeof(sockaddr_un::sun_path) - 1);
    }
}

TEST_F(DdeServiceTest, AStaleSocketIsReplacedAndALiveOneIsNotTaken) {
    // A server killed while it held its place leaves its socket file behind.
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    const pid_t child = fork();
    if (child == 0) {
        ServicePlace place;
        std::string error;
        // The child exits without releasing its place, which leaves the socket file behind.
        _exit(claim_service_place(folder_, "Svc", place, error) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(service_sockets(folder_), std::vector<std::string>{folder_ + "/Svc"});

    // The first server takes over the stale "Svc" instead of moving to another place.
    serve("Svc", "Ciśnienie#1");
    DdeClient first;
    ASSERT_EQ(first.connect(folder_, "Svc", "Ciśnienie#1"), DdeClientResult::OK);
    ASSERT_EQ(service_sockets(folder_), std::vector<std::string>{folder_ + "/Svc"});

    // A second server of the same service (a second program) takes the next place.
    serve("Svc", "Ciśnienie#2");
    // A second server of the same service gets the next name, "Svc-2".
    EXPECT_EQ(service_sockets(folder_), (std::vector<std::string>{folder_ + "/Svc", folder_ + "/Svc-2"}));
    std::string data;
    EXPECT_EQ(first.request("Item", CF_TEXT, data), DdeClientResult::OK);
    DdeClient again, second;
    // Clients search every place of the service for the topic, with the service name in any case.
    EXPECT_EQ(again.connect(folder_, "svc", "Ciśnienie#1"), DdeClientResult::OK);
    EXPECT_EQ(second.connect(folder_, "svc", "Ciśnienie#2"), DdeClientResult::OK);
    EXPECT_EQ(dde_wild_connect(folder_, "", "", CF_TEXT).size(), 2u);
}

TEST_F(DdeServiceTest, StartingALinkSendsItsFirstValueToThatLinkAlone) {
    serve();
    DdeClient reference, looping;
    ASSERT_EQ(reference.connect(folder_, "Svc", TOPIC), DdeClientResult::OK);
    ASSERT_EQ(reference.advise_start("Item", CF_TEXT), DdeClientResult::OK);
    DdeUpdate update;
    ASSERT_EQ(reference.next_update(update, 5s), DdeClientResult::OK);
    ASSERT_EQ(looping.connect(folder_, "Svc", TOPIC), DdeClientResult::OK);
    // Each start must send the current value to the looping connection alone.
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(looping.advise_start("Item", CF_TEXT), DdeClientResult::OK);
        ASSERT_EQ(looping.next_update(update, 5s), DdeClientResult::OK);
        EXPECT_EQ(update.data, "1013,2");
        ASSERT_EQ(looping.advise_stop("Item", CF_TEXT), DdeClientResult::OK);
    }
    // Frames come in order: anything pushed to the reference came before this answer.
    std::string data;
    ASSERT_EQ(reference.request("Item", CF_TEXT, data), DdeClientResult::OK);
    // The reference link got no copy of any of those 50 first values.
    EXPECT_EQ(reference.next_update(update, 0ms), DdeClientResult::TIMED_OUT);
}

TEST_F(DdeServiceTest, SocketsThatNeverConnectGiveTheirPlacesUpAndAreClosedSoon) {
    serve();
    DdeClient early;
    ASSERT_EQ(early.connect(folder_, "Svc", TOPIC), DdeClientResult::OK);
    // More idle sockets than the service has places.
    std::vector<int> idle;
    // These sockets never send a connect frame.
    for (int i = 0; i < 300; ++i) {
        const int fd = raw_connection();
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    const auto opened = std::chrono::steady_clock::now();
    DdeClient late;
    // The late client gets in despite the idle sockets.
    EXPECT_EQ(late.connect(folder_, "Svc", TOPIC), DdeClientResult::OK);
    std::string data;
    EXPECT_EQ(late.request("Item", CF_TEXT, data), DdeClientResult::OK);
    // Within a few seconds every idle socket is closed; the conversations go on.
    bool all_closed = true;
    for (const int fd : idle) {
        all_closed = all_closed && reads_to_end(fd);  // after one failure, no 20 s wait for each of the rest
        close(fd);
    }
    EXPECT_TRUE(all_closed);
    // All idle sockets are closed well within 10 s of being opened.
    EXPECT_LT(std::chrono::steady_clock::now() - opened, 10s);
    EXPECT_EQ(early.request("Item", CF_TEXT, data), DdeClientResult::OK);
    EXPECT_EQ(late.request("Item", CF_TEXT, data), DdeClientResult::OK);
}

TEST_F(DdeServiceTest, WithoutARuntimeFolderOrWithALongOneTheServiceStillStartsForItsClients) {
    // A 90-character folder name is too long for a socket's address.
    const std::string runtime = base_.file(std::string(90, 'r'));
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    const std::string state = base_.file("state");
    for (const char* folder : {runtime.c_str(), static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(folder ? "long runtime folder" : "none");
        // Only the state folder is set, so the service falls back to it.
        ScopedVariable own("VT310_DDE_DIR", nullptr), run("XDG_RUNTIME_DIR", folder), home("XDG_STATE_HOME", state.c_str());
        const DdeInstance instance = serve();
        EXPECT_EQ(dde_folder(), state + "/vt310/dde");
        struct stat info {};
        ASSERT_EQ(lstat(dde_folder().c_str(), &info), 0);
        // The fallback folder is made private, 0700.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        DdeClient client;
        EXPECT_EQ(client.connect(dde_folder(), "Svc", TOPIC), DdeClientResult::OK);
        // Uninitialising ends this round's instance before the next round serves again under other
        // variables.
        EXPECT_TRUE(on_loop([&] { return dde_uninitialize(instance); }));
    }
}
}  // namespace
