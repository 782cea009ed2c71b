/*
 * Runs the daemon as a process of its own and judges it from outside: by its answers on loopback,
 * its output, its exit status, the files in a scratch home and what /proc shows. The usual course
 * is to take a free port, start the daemon, wait until it says it listens, act on it, then send
 * SIGTERM and expect status 0. Daemons inherit the test's environment, so variables have to be set
 * before the start. Where requests must be counted or held, a FakeUpstream stands behind the
 * daemon. Tests that need root, namespaces or a JDK skip themselves where these are not to be had.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/foreign_client.hpp"
#include "tests/kit/foreign_listener.hpp"
#include "tests/kit/scratch_home.hpp"
#include "tests/kit/tcp_queue.hpp"

namespace vorn {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testkit::DaemonProcess;
using testkit::eventually;
using testkit::free_port;

// GET on the loopback port; nothing when no answer comes.
std::optional<http::response<http::string_body>> get(std::uint16_t port, const std::string& target) {
  // A refused connection and one closed before a full answer both throw and both become nullopt.
  // That lets callers poll with eventually(), and lets an empty result stand for a daemon that is
  // gone. There is no time limit on the read.
  try {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), port});
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1");
    http::write(socket, req);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    return res;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The environment belongs to the test process and passes to each daemon it starts. A key or port
// left in the developer's shell would otherwise change the warnings and the port the tests expect.
class DaemonProcessTest : public ::testing::Test {
 protected:
  testkit::ScratchHome home;
  testkit::ScopedEnv no_key{"VORN_API_KEY", std::nullopt};
  testkit::ScopedEnv no_port{"VORN_DAEMON_PORT", std::nullopt};
  // Unlike its neighbours this one is set, not cleared, so log lines hold no colour codes and can
  // be searched as plain text.
  testkit::ScopedEnv no_color{"NO_COLOR", "1"};
  // A level from outside could hide the INFO lines that many checks look for.
  testkit::ScopedEnv filter{"SPDLOG_LEVEL", std::nullopt};
};

TEST_F(DaemonProcessTest, ServesHealthzWritesTheTokenAndShutsDownOnSigterm) {
  const std::uint16_t port = free_port();
  const std::string listening = "vorn-daemon listening on http://127.0.0.1:" + std::to_string(port);
  DaemonProcess first(home.home(), "first", {"--port", std::to_string(port), "--upstream", "http://127.0.0.1:9/"});
  // Nothing may be asked of the daemon before this line appears: until then the port may not be
  // bound and the token not written.
  ASSERT_TRUE(eventually([&] { return first.out().find(listening) != std::string::npos; })) << first.out()
                                                                                             << first.err();
  const std::string out = first.out();
  EXPECT_NE(out.find("WARN vorn_daemon: VORN_API_KEY not set; upstream calls will return 401"), std::string::npos);
  EXPECT_NE(out.find("INFO vorn_daemon: ipc bearer token written path=" + (home.vorn() / "socket-token").string()),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);  // NO_COLOR

  auto health = get(port, "/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->result_int(), 200);
  EXPECT_EQ(health->body(), "ok");

  const auto token_path = home.vorn() / "socket-token";
  const std::string token = testkit::read_file(token_path);
  // regex_match has to cover the whole text, so the file holds 64 hexadecimal digits, enough for
  // 32 bytes, and not even a newline after them.
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << token;
  EXPECT_EQ(testkit::file_mode(token_path), 0600u);

  // A second start on a taken port must fail before it writes a token. Otherwise the file would no
  // longer match the token of the first daemon, which goes on serving.
  DaemonProcess second(home.home(), "second", {"--port", std::to_string(port)});
  EXPECT_EQ(second.wait_exit(), 1);
  EXPECT_TRUE(second.err().starts_with("Error: Address already in use")) << second.err();
  EXPECT_EQ(testkit::read_file(token_path), token);
  EXPECT_EQ(get(port, "/healthz")->body(), "ok");

  // This number is not the daemon's own. Shutdown removes the pid file whatever number it holds.
  testkit::write_file(home.vorn() / "daemon.pid", "12345\n");
  ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
  EXPECT_EQ(first.wait_exit(), 0);
  EXPECT_FALSE(fs::exists(home.vorn() / "daemon.pid"));
  EXPECT_NE(first.out().find("INFO vorn_daemon: SIGTERM received, shutting down"), std::string::npos);
  EXPECT_FALSE(get(port, "/healthz"));
}

// SIGTERM answers the requests waiting for a slot at once, "Vorn is
// stopping", and says so once; the requests already sent upstream finish,
// and the daemon ends when they have.
TEST_F(DaemonProcessTest, SigtermAnswersTheWaitingLineAtOnce) {
  testkit::FakeUpstream upstream;
  testkit::FakeReply held = testkit::FakeReply::json(200, R"({"done":true})");
  // The upstream keeps back even the head of its replies, so each request sent to it goes on
  // holding its slot until release_held().
  held.hold_head = true;
  upstream.reply_always(held);
  const std::uint16_t port = free_port();
  DaemonProcess daemon(home.home(), "daemon", {"--port", std::to_string(port), "--upstream", upstream.base_url()});
  ASSERT_TRUE(daemon.wait_listening()) << daemon.err();

  std::vector<std::future<long>> sent;
  // post_chat returns only with its status, so each request needs a thread. Together the 32 take
  // every slot the daemon has for the upstream.
  for (int i = 0; i < 32; ++i) sent.push_back(std::async(std::launch::async, [port] { return testkit::post_chat(port); }));
  // All 32 have to be upstream before the next three are sent, or one of those could get a slot
  // instead of waiting.
  ASSERT_TRUE(upstream.wait_until([](const testkit::FakeUpstream& u) { return u.held() == 32; }));

  // Three more wait for a slot, once the daemon has read them.
  asio::io_context io;
  std::vector<std::unique_ptr<tcp::socket>> waiting;
  const std::string request = "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::make_unique<tcp::socket>(io));
    waiting.back()->connect({asio::ip::address_v4::loopback(), port});
    asio::write(*waiting.back(), asio::buffer(request));
    // The client's own port tells this connection from the others. Once the kernel holds no unread
    // bytes for it, the daemon has read the request; a signal sent sooner could find it not yet in
    // line.
    const std::uint16_t from = waiting.back()->local_endpoint().port();
    ASSERT_TRUE(eventually([&] { return testkit::unread_bytes(port, from) == 0u; }));
  }

  ASSERT_EQ(::kill(daemon.pid(), SIGTERM), 0);
  for (auto& socket : waiting) {
    // The read blocks, so it runs on another thread and wait_for can put a limit on it.
    auto answered = std::async(std::launch::async, [&socket] {
      boost::beast::flat_buffer buffer;
      http::response<http::string_body> answer;
      boost::system::error_code ec;
      http::read(*socket, buffer, answer, ec);
      return answer;
    });
    ASSERT_EQ(answered.wait_for(testkit::kWaitLimit), std::future_status::ready);
    const auto answer = answered.get();
    EXPECT_EQ(answer.result_int(), 503);
    EXPECT_EQ(answer.body(), R"({"error":{"message":"Vorn is stopping","type":"vorn_proxy"}})");
  }
  // Still 32 held means that the three answers came while every slot was taken, not because one
  // had come free.
  EXPECT_EQ(upstream.held(), 32u) << "the line waited for a slot";
  EXPECT_NE(daemon.out().find("INFO vorn_daemon: 3 requests waiting for a slot were answered that Vorn is stopping"),
            std::string::npos)
      << daemon.out();

  // Released only now, after the waiting requests have their answers. The 200s show that a SIGTERM
  // does not cut off what is already upstream, and the count below shows that the three never got
  // there.
  upstream.release_held();
  for (auto& status : sent) EXPECT_EQ(status.get(), 200);
  EXPECT_EQ(daemon.wait_exit(), 0);
  EXPECT_EQ(upstream.request_count(), 32u);
}

// The lowest descriptor number the process has free: the one its next
// socket takes.
int lowest_free_descriptor(pid_t pid) {
  // Each entry in this folder is named by a descriptor number. With 0, 1, 2 and 4 open the result
  // is 3, the number the kernel gives out next. The answer holds only while the process opens and
  // closes nothing.
  std::set<int> open;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    open.insert(std::stoi(entry.path().filename().string()));
  }
  int free = 0;
  while (open.contains(free)) ++free;
  return free;
}

// The daemon raises its soft limit of open files to the hard one at start
// and says so. When it still runs out, on either way to the upstream, the
// tool is answered 503 in the daemon's words, not a 502 that blames the
// upstream, and the log says so once a minute, however often it happens.
TEST_F(DaemonProcessTest, RunningOutOfDescriptorsIsSaidAsSuch) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "UBSan checks an object's type by testing its memory through a pipe, which a daemon out of "
                  "descriptors cannot open: it would report a fault that is not there";
#endif
#endif
  rlimit ours{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &ours), 0);
  // The shell below sets a soft limit of 256, so the hard one must lie well above it for the raise
  // to show.
  if (ours.rlim_max < 512) GTEST_SKIP() << "a hard limit of open files too low to raise: " << ours.rlim_max;
  for (const bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct" : "libcurl");
    // A proxy variable puts requests on libcurl; NO_PROXY lets it connect
    // straight to the upstream all the same.
    testkit::ScopedEnv proxy("HTTP_PROXY", direct ? std::nullopt : std::optional<std::string>("http://127.0.0.1:9"));
    testkit::ScopedEnv no_proxy("NO_PROXY", direct ? std::nullopt : std::optional<std::string>("127.0.0.1"));
    testkit::FakeUpstream upstream;
    upstream.reply_always(testkit::FakeReply::json(200, R"({"done":true})"));
    const std::uint16_t port = free_port();
    // The shell lowers its soft limit and then execs the daemon, which inherits it and keeps the
    // shell's pid. The last "sh" is the shell's $0; the daemon's command line follows as "$@".
    DaemonProcess daemon(home.home(), direct ? "direct" : "libcurl",
                         {"--port", std::to_string(port), "--upstream", upstream.base_url()},
                         {"sh", "-c", "ulimit -Sn 256 && exec \"$@\"", "sh"});
    ASSERT_TRUE(daemon.wait_listening()) << daemon.err();
    EXPECT_NE(daemon.out().find(fmt::format("INFO vorn_daemon: open file limit raised from 256 to {}", ours.rlim_max)),
              std::string::npos)
        << daemon.out();
    rlimit limit{};
    // With no new limit given, prlimit only reads the daemon's current one. The value is kept to
    // put back later.
    ASSERT_EQ(::prlimit(daemon.pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, ours.rlim_max);

    // A connection the daemon has taken, then no descriptor left for more.
    asio::io_context io;
    tcp::socket tool(io);
    tool.connect({asio::ip::address_v4::loopback(), port});
    boost::beast::flat_buffer buffer;
    // Every request goes over the one open connection. With no descriptor left the daemon could
    // not accept another, and the test would see that instead of the refusal it is after.
    const auto ask = [&](http::verb verb, const std::string& target) {
      http::request<http::string_body> req{verb, target, 11};
      req.set(http::field::host, "127.0.0.1");
      if (verb == http::verb::post) req.body() = "{}";
      req.prepare_payload();
      http::write(tool, req);
      http::response<http::string_body> answer;
      http::read(tool, buffer, answer);
      return answer;
    };
    // An answer proves that the daemon has accepted the connection, so its descriptor is counted
    // when the lowest free number is looked up.
    ASSERT_EQ(ask(http::verb::get, "/healthz").result_int(), 200);
    // The limit is one more than the highest number allowed. If 12 is the lowest free number, a
    // limit of 12 allows 0 to 11, so the next descriptor is refused, while those already open go
    // on working.
    const rlim_t full = static_cast<rlim_t>(lowest_free_descriptor(daemon.pid()));
    const rlimit lowered{full, limit.rlim_max};
    ASSERT_EQ(::prlimit(daemon.pid(), RLIMIT_NOFILE, &lowered, nullptr), 0);

    const std::string refusal =
        fmt::format(R"({{"error":{{"message":"proxy out of file descriptors (limit {}); retry shortly","type":"vorn_proxy"}}}})",
                    full);
    // Asked twice, so that the check for a single warning below has a second occasion to be silent
    // about.
    for (int i = 0; i < 2; ++i) {
      const auto answer = ask(http::verb::post, "/v1/chat/completions");
      EXPECT_EQ(answer.result_int(), 503);
      EXPECT_EQ(answer.body(), refusal);
    }
    const std::string warning = fmt::format("WARN vorn_daemon: out of file descriptors (limit {})", full);
    ASSERT_TRUE(eventually([&] { return daemon.out().find(warning) != std::string::npos; })) << daemon.out();
    // The first and the last find agree only when the text is there once; the tests below use the
    // same comparison.
    EXPECT_EQ(daemon.out().find(warning), daemon.out().rfind(warning)) << "said once";

    // With the limit back, the same connection is served again without a restart. A count of one
    // shows that neither refused request reached the upstream.
    ASSERT_EQ(::prlimit(daemon.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    EXPECT_EQ(ask(http::verb::post, "/v1/chat/completions").result_int(), 200);
    EXPECT_EQ(upstream.request_count(), 1u);
  }
}

// Sends the request on a new connection; everything the daemon sent before
// it closed.
std::string exchange_raw(std::uint16_t port, const std::string& request) {
  // The read goes on until the daemon closes, so the request must ask for Connection: close; on a
  // connection kept alive it would go on waiting. End of file arrives as an error code, which is
  // the normal end here and is dropped.
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), port});
  asio::write(socket, asio::buffer(request));
  std::string answer;
  boost::system::error_code ec;
  asio::read(socket, asio::dynamic_buffer(answer), ec);
  return answer;
}

TEST_F(DaemonProcessTest, ServesOnlyTheUserWhoRunsIt) {
  testkit::FakeUpstream upstream;
  const std::uint16_t port = free_port();
  DaemonProcess daemon(home.home(), "daemon",
                       {"--port", std::to_string(port), "--upstream", upstream.base_url(), "--api-key",
                        "vk-secret-key-for-tests"});
  ASSERT_TRUE(daemon.wait_listening()) << daemon.err();
  const std::string token = testkit::read_file(home.vorn() / "socket-token");
  struct Row {
    const char* name;
    std::string request;
  };
  // One request for each side of the daemon. Both must be good enough to earn a 200 from the right
  // user, so that the uid alone explains the refusal.
  const Row rows[] = {
      {"data plane",
       "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
       "Content-Length: 21\r\nConnection: close\r\n\r\n{\"model\":\"vorn-auto\"}"},
      // Even with the token, as if its file had leaked.
      {"control API",
       "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
           "\r\nConnection: close\r\n\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const testkit::ForeignExchange other = testkit::exchange_as(testkit::kNobody, port, row.request);
    if (!other.ran_as_user) GTEST_SKIP() << "this process cannot take a second uid (it needs to be root)";
    // The connection itself succeeds because the kernel completes it before the daemon can look at
    // its owner. The refusal is then a close without one byte of answer.
    EXPECT_TRUE(other.connected);
    EXPECT_EQ(other.received, "");
    // The daemon's own user is served on the same listener meanwhile.
    EXPECT_TRUE(exchange_raw(port, row.request).starts_with("HTTP/1.1 200 OK\r\n"));
  }
  // Only our own request went upstream with the key.
  EXPECT_EQ(upstream.request_count(), 1u);
  const std::string out = daemon.out();
  const std::string refused = "WARN vorn_daemon: refused a connection of another user: only the user who runs the "
                              "daemon is served uid=65534 daemon_uid=" +
                              std::to_string(::geteuid());
  EXPECT_NE(out.find(refused), std::string::npos) << out;
  // Two refusals within a minute, one line.
  EXPECT_EQ(out.find("refused"), out.rfind("refused")) << out;
}

TEST_F(DaemonProcessTest, StartUpRemovesStaleTemporaryFilesOfItsOwnFolders) {
  struct Case {
    const char* name;
    fs::path file;
    bool old;
    bool removed;
  };
  // A file goes only if its name has the vorn-tmp form, it is old, and it lies in the state
  // folder, in backups or directly in a folder of backups. Each row that stays breaks one of
  // these: too fresh, another name, one folder too deep.
  const std::vector<Case> cases = {
      {"manifest temp", home.vorn() / ".manifest.json.vorn-tmp.0123456789abcdef", true, true},
      {"backups temp", home.vorn() / "backups" / ".x.vorn-tmp.0123456789abcdef", true, true},
      {"snapshot temp", home.vorn() / "backups" / "codex" / ".config.toml.vorn-tmp.0123456789abcdef", true, true},
      {"write in progress", home.vorn() / ".key.vorn-tmp.0123456789abcdef", false, false},
      {"user's file", home.vorn() / ".tmpAbC123", true, false},
      {"deeper folder", home.vorn() / "backups" / "codex" / "d" / ".a.vorn-tmp.0123456789abcdef", true, false},
  };
  for (const auto& c : cases) {
    testkit::write_file(c.file, "partial");
    // Set back by an hour to count as stale. The fresh file keeps its time, as a write still under
    // way would.
    if (c.old) fs::last_write_time(c.file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  const std::uint16_t port = free_port();
  const std::string listening = "vorn-daemon listening on http://127.0.0.1:" + std::to_string(port);
  DaemonProcess daemon(home.home(), "daemon", {"--port", std::to_string(port), "--upstream", "http://127.0.0.1:9/"});
  // The files are looked at right after this line appears, so the clean-up has to be over before
  // the daemon says it listens.
  ASSERT_TRUE(eventually([&] { return daemon.out().find(listening) != std::string::npos; })) << daemon.err();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(c.file), !c.removed);
  }
  ASSERT_EQ(::kill(daemon.pid(), SIGTERM), 0);
  EXPECT_EQ(daemon.wait_exit(), 0);
}

// At start the state folder is made the user's alone: the folder 0700 and
// every file in it 0600, whatever an earlier version, SQLite or the user
// left. A history file of another account is not used, whatever its mode.
TEST_F(DaemonProcessTest, StartUpKeepsTheStateFolderTheUsersAlone) {
  const fs::path vorn = home.vorn();
  // A failed ASSERT in here leaves the lambda only; the test itself goes on after the call. The
  // check runs while the daemon is up, since SQLite may delete its -wal and -shm files when it
  // closes the database.
  const auto run_until_listening = [&](const std::string& name, const std::function<void()>& check) {
    const std::uint16_t port = free_port();
    DaemonProcess daemon(home.home(), name, {"--port", std::to_string(port), "--upstream", "http://127.0.0.1:9/"});
    ASSERT_TRUE(daemon.wait_listening()) << daemon.err();
    check();
    ASSERT_EQ(::kill(daemon.pid(), SIGTERM), 0);
    EXPECT_EQ(daemon.wait_exit(), 0);
  };
  // The first run has nothing to check; it is there to create history.db, which is then opened up
  // to others.
  run_until_listening("first", [] {});
  ASSERT_TRUE(fs::exists(vorn / "history.db"));
  fs::permissions(vorn, fs::perms(0755));
  fs::permissions(vorn / "history.db", fs::perms(0644));
  for (const char* name : {"history.db-wal", "history.db-shm", "daemon.log"}) {
    testkit::write_file(vorn / name, "");
    fs::permissions(vorn / name, fs::perms(0644));
  }
  run_until_listening("opened up", [&] {
    EXPECT_EQ(testkit::file_mode(vorn), 0700u);
    // Counted because the loop would pass just as well over a folder with no files in it.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(vorn)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      EXPECT_EQ(testkit::file_mode(entry.path()), 0600u) << entry.path();
    }
    EXPECT_GE(files, 5u);  // the four above and the token
  });

  // Another account's history, open to all: left as it is, and the history
  // kept in memory with one line that says why.
  for (const char* name : {"history.db-wal", "history.db-shm"}) fs::remove(vorn / name);
  // The owner is an account the daemon does not run as. Mode 0666 then leaves ownership as the one
  // reason not to use the file, since anyone may open it.
  if (::chown((vorn / "history.db").c_str(), 4242, 4242) != 0) {
    GTEST_SKIP() << "a file of another account cannot be made here (it needs root, or a user namespace that maps "
                    "a second id): "
                 << std::strerror(errno);
  }
  fs::permissions(vorn / "history.db", fs::perms(0666));
  const std::uint16_t port = free_port();
  DaemonProcess daemon(home.home(), "foreign", {"--port", std::to_string(port), "--upstream", "http://127.0.0.1:9/"});
  ASSERT_TRUE(daemon.wait_listening()) << daemon.err();
  const std::string out = daemon.out();
  const std::string said = "WARN vorn_daemon: history not saved: " + (vorn / "history.db").string() +
                           " belongs to another account; it is left as it is; this run keeps it in memory only";
  EXPECT_NE(out.find(said), std::string::npos) << out;
  // The warning holds the file's name once, so a second mention anywhere in the output would be
  // another complaint about the same file.
  EXPECT_EQ(out.find("history.db"), out.rfind("history.db")) << out;
  struct stat st {};
  ASSERT_EQ(::lstat((vorn / "history.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  // The mask drops the file type bits and leaves the permissions to compare.
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  // Either file would show that SQLite had worked on the foreign database after all.
  EXPECT_FALSE(fs::exists(vorn / "history.db-wal"));
  EXPECT_FALSE(fs::exists(vorn / "history.db-shm"));
  ASSERT_EQ(::kill(daemon.pid(), SIGTERM), 0);
  EXPECT_EQ(daemon.wait_exit(), 0);
}

TEST_F(DaemonProcessTest, DaemonizeDetachesAndWritesThePidFile) {
  const std::uint16_t port = free_port();
  DaemonProcess starter(home.home(), "starter", {"--daemonize", "--port", std::to_string(port), "--api-key",
                                                 "vk-secret-key-for-tests"});
  // The starter may end with 0 only once the pid file is in place: the file is checked right
  // after, without polling.
  ASSERT_EQ(starter.wait_exit(), 0) << starter.err();
  const auto pid_path = home.vorn() / "daemon.pid";
  ASSERT_TRUE(fs::exists(pid_path));
  EXPECT_EQ(testkit::file_mode(pid_path), 0600u);
  const pid_t pid = std::stoi(testkit::read_file(pid_path));
  EXPECT_NE(pid, starter.pid());
  EXPECT_TRUE(eventually([&] { return get(port, "/healthz").has_value(); }));
  // The key does not stay readable in the process list.
  const std::string cmdline = testkit::read_file("/proc/" + std::to_string(pid) + "/cmdline");
  // The kernel shows the process's own argument memory here, so the text is what is left after the
  // key was overwritten, not what the starter was given.
  EXPECT_EQ(cmdline.find("vk-secret"), std::string::npos);

  // The detached daemon is not the process that DaemonProcess started, so there is no exit status
  // to wait for. Its end shows in the pid file going and the port falling silent.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_TRUE(eventually([&] { return !fs::exists(pid_path); }));
  EXPECT_TRUE(eventually([&] { return !get(port, "/healthz").has_value(); }));
}

TEST_F(DaemonProcessTest, DaemonizeReportsAStartFailure) {
  asio::io_context io;
  // Port 0 lets the kernel choose one, and the open acceptor keeps it taken for the whole test.
  tcp::acceptor taken(io, {asio::ip::address_v4::loopback(), 0});
  DaemonProcess starter(home.home(), "starter",
                        {"--daemonize", "--port", std::to_string(taken.local_endpoint().port())});
  // The failure has to come back to the starter, with the same status and message as a start in
  // the foreground, or a caller would take the daemon for running.
  EXPECT_EQ(starter.wait_exit(), 1);
  EXPECT_TRUE(starter.err().starts_with("Error: Address already in use")) << starter.err();
  EXPECT_FALSE(fs::exists(home.vorn() / "daemon.pid"));
}

// Standard output of a shell command, which must end within the wait limit.
std::string output_of(const std::string& command) {
  // timeout stands before the text and covers one command. A pipeline therefore has to come
  // wrapped in sh -c, as in jdk_here(), to be limited as a whole.
  const std::string limited = "timeout " + std::to_string(testkit::kWaitLimit.count() * 2) + " " + command;
  FILE* pipe = ::popen(limited.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  std::array<char, 4096> buffer;
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

// Whether `java` runs a single source file here (a JDK, not just a runtime).
bool jdk_here() {
  // grep counts the matching lines, so a JDK gives 1. Without java, or with a bare runtime, the
  // count is 0. The compiler module matters because Fetch.java is run from source.
  return output_of("sh -c 'java --list-modules 2>/dev/null | grep -c \"^jdk.compiler@\"'") == "1\n";
}

// A user's own Java tool (java.net.http, as JetBrains' IDEs use it) reaches
// 127.0.0.1 over an IPv6 socket: it is served, before and after any other
// client, at 127.0.0.1, at localhost and at [::1].
TEST_F(DaemonProcessTest, ServesTheUsersJavaClients) {
  if (!jdk_here()) GTEST_SKIP() << "no JDK here (java with jdk.compiler, e.g. openjdk-17-jdk-headless): not tried";
  const std::uint16_t port = free_port();
  DaemonProcess daemon(home.home(), "daemon", {"--port", std::to_string(port), "--upstream", "http://127.0.0.1:9/"});
  ASSERT_TRUE(daemon.wait_listening()) << daemon.err();
  const std::string at = ":" + std::to_string(port) + "/healthz";
  // One run fetches all three addresses in turn and prints a line for each. Java's errors are sent
  // to the same output, so a failed comparison shows them.
  const std::string fetch = "java -Djava.net.useSystemProxies=false " VORN_TEST_DATA_DIR "/Fetch.java http://127.0.0.1" +
                            at + " http://localhost" + at + " http://[::1]" + at + " 2>&1";
  EXPECT_EQ(output_of(fetch), "200 ok\n200 ok\n200 ok\n") << "first clients";
  // This client connects over an IPv4 socket, which puts a plain connection between the two Java
  // runs.
  ASSERT_TRUE(get(port, "/healthz"));
  EXPECT_EQ(output_of(fetch), "200 ok\n200 ok\n200 ok\n") << "after a plain client";
  EXPECT_EQ(daemon.out().find("refused"), std::string::npos) << daemon.out();
}

// Without IPv6 the daemon serves 127.0.0.1 and says so once.
TEST_F(DaemonProcessTest, WithoutIpv6ItServesIpv4AndSaysSo) {
  // A network namespace of its own with lo up and IPv6 turned off.
  const std::vector<std::string> without_ipv6 = {
      "unshare", ::geteuid() == 0 ? "--net" : "-rn", "--", "sh", "-c",
      "ip link set lo up && sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.lo.disable_ipv6=1 && "
      "exec \"$@\"",
      "sh"};
  // The port is looked up in the test's own network namespace while the daemon binds it in
  // another. No request can reach the daemon from here, so the test goes by its output alone.
  const std::uint16_t port = free_port();
  DaemonProcess daemon(home.home(), "daemon", {"--port", std::to_string(port), "--upstream", "http://127.0.0.1:9/"},
                       without_ipv6);
  const std::string listening = "vorn-daemon listening on http://127.0.0.1:" + std::to_string(port);
  // wait_exit(0ms) asks whether the process has already ended. Without it, a machine that refuses
  // namespaces would use up the whole wait and fail here instead of skipping below.
  ASSERT_TRUE(eventually([&] { return daemon.out().find(listening) != std::string::npos || daemon.wait_exit(0ms); }))
      << daemon.out() << daemon.err();
  const std::string out = daemon.out();
  // The wrapper failed before the daemon ran (no namespaces for this user).
  if (out.empty() && !daemon.err().starts_with("Error:")) GTEST_SKIP() << "no network namespace here: " << daemon.err();
  EXPECT_NE(out.find("INFO vorn_daemon: no IPv6 loopback on this machine; serving on 127.0.0.1 only"),
            std::string::npos)
      << out;
  // Its one warning is about the key.
  EXPECT_EQ(out.find("WARN"), out.find("WARN vorn_daemon: VORN_API_KEY not set")) << out;
  EXPECT_EQ(out.find("WARN"), out.rfind("WARN")) << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  // unshare and the shell each exec the next program, so this pid is the daemon's by now and the
  // signal reaches it directly.
  ASSERT_EQ(::kill(daemon.pid(), SIGTERM), 0);
  EXPECT_EQ(daemon.wait_exit(), 0);
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

TEST_F(DaemonProcessTest, StartUpReportsUnfinishedBatches) {
  // The marker file inside, not the folder's name, makes a batch count as unfinished: the folder
  // ending in 8 has a name of the same form and must not be reported.
  const auto marked = home.vorn() / "preflight-20250101T000000000000000Z-7";
  fs::create_directories(marked);
  testkit::write_file(marked / ".batch-in-progress.json", "{}");
  fs::create_directories(home.vorn() / "preflight-20250101T000000000000000Z-8");  // finished: no marker

  const std::uint16_t port = free_port();
  DaemonProcess daemon(home.home(), "daemon", {"--port", std::to_string(port)});
  ASSERT_TRUE(daemon.wait_listening()) << daemon.err();
  const std::string out = daemon.out();
  EXPECT_NE(out.find("WARN vorn_daemon: orphan batch found from a previous daemon run \u2014 inspect this dir and "
                     "restore files manually if any wired tools misbehave preflight=" +
                     marked.string()),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("preflight-20250101T000000000000000Z-8"), std::string::npos);
  EXPECT_TRUE(fs::exists(marked / ".batch-in-progress.json"));  // the scan changes nothing
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// What the daemon writes to a terminal (a pseudo-terminal's other end here)
// until it says it listens, then at a SIGTERM until it ends.
std::string output_on_a_terminal(const fs::path& home, std::uint16_t port) {
  int controller = -1;
  int terminal = -1;
  // Failures come back as text. The caller looks for the shutdown line, does not find it, and
  // prints this text as the reason.
  if (::openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0) return "openpty failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output goes to the terminal. Errors go to /dev/null, so what is read back is one
  // stream.
  posix_spawn_file_actions_adddup2(&actions, terminal, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string binary = std::string(VORN_BINARY_DIR) + "/bin/vorn-daemon";
  const std::string port_text = std::to_string(port);
  const char* argv[] = {binary.c_str(), "--port", port_text.c_str(), nullptr};
  // The child gets a copy of environ at the spawn, so HOME has to be set before that call.
  testkit::ScopedEnv at_home("HOME", home.string());
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(terminal);
  std::string out;
  if (spawned != 0) return "spawn failed";
  bool told = false;
  const auto deadline = std::chrono::steady_clock::now() + testkit::kWaitLimit;
  for (std::array<char, 4096> buffer; std::chrono::steady_clock::now() < deadline;) {
    pollfd ready{controller, POLLIN, 0};
    // A read alone would block on a silent daemon. Waiting at most a second at a time brings the
    // loop back to look at its deadline.
    if (::poll(&ready, 1, 1000) <= 0) continue;
    const ssize_t got = ::read(controller, buffer.data(), buffer.size());
    // The read can end this way only because the parent has closed its own terminal descriptor
    // above. While one was still open, it would go on waiting after the daemon had gone.
    if (got <= 0) break;  // EIO once the daemon ended
    out.append(buffer.data(), static_cast<std::size_t>(got));
    // The search covers all the text so far because two reads may split the phrase, say into
    // "listen" and "ing on". The flag keeps the signal to one, since the phrase stays in the text.
    if (!told && out.find("listening on") != std::string::npos) {
      told = true;
      ::kill(pid, SIGTERM);
    }
  }
  ::close(controller);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

// Colour codes reach a terminal only, and not under NO_COLOR: a file (the
// desktop reads the daemon through a pipe) gets plain lines.
TEST_F(DaemonProcessTest, ColourOnlyOnATerminalAndNeverUnderNoColor) {
  struct Case {
    const char* name;
    bool terminal;
    std::optional<std::string> no_color;
    bool coloured;
  };
  // A terminal type that knows colours, so that the type does not decide the outcome in place of
  // the two conditions under test.
  testkit::ScopedEnv term("TERM", "xterm-256color");
  for (const Case& c : std::vector<Case>{{"a terminal", true, std::nullopt, true},
                                         {"a terminal under NO_COLOR", true, "1", false},
                                         {"a file", false, std::nullopt, false},
                                         {"a file, NO_COLOR empty", false, "", false}}) {
    SCOPED_TRACE(c.name);
    // This replaces the fixture's NO_COLOR for one round; without it no row could show colours.
    testkit::ScopedEnv color("NO_COLOR", c.no_color);
    const std::uint16_t port = free_port();
    std::string out;
    if (c.terminal) {
      out = output_on_a_terminal(home.home(), port);
    } else {
      DaemonProcess daemon(home.home(), "plain", {"--port", std::to_string(port)});
      ASSERT_TRUE(daemon.wait_listening()) << daemon.err();
      ASSERT_EQ(::kill(daemon.pid(), SIGTERM), 0);
      EXPECT_EQ(daemon.wait_exit(), 0);
      // Read after the exit, so that the shutdown line is in it.
      out = daemon.out();
    }
    // An empty output has no colour codes either. This makes sure the daemon ran through to its
    // end before their absence means anything.
    ASSERT_NE(out.find("SIGTERM received, shutting down"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b') != std::string::npos, c.coloured) << out;
  }
}

// A starter that holds the key hands it over the descriptor VORN_API_KEY_FD
// names (here a named pipe the test writes the key into, opened by a shell
// that execs the daemon): the daemon has it from the start, says nothing of
// a missing key, sends it upstream, and keeps no descriptor of it. It comes
// before VORN_API_KEY; nothing handed leaves that in force.
TEST_F(DaemonProcessTest, AKeyHandedOverADescriptorIsInPlaceFromTheStart) {
  struct Case {
    const char* name;
    std::string handed;
    std::optional<std::string> environment;
    std::string sent;
  };
  // The second row hands the key over with a newline, which must not reach the header. In the last
  // row the pipe closes without a byte, and the environment's key is used.
  for (const Case& c : std::vector<Case>{{"handed", "vk-handed-0123456789", std::nullopt, "vk-handed-0123456789"},
                                         {"handed over the environment's", "vk-handed-0123456789\n",
                                          "vk-environment-42", "vk-handed-0123456789"},
                                         {"nothing handed", "", "vk-environment-42", "vk-environment-42"}}) {
    SCOPED_TRACE(c.name);
    testkit::FakeUpstream upstream;
    upstream.reply_always(testkit::FakeReply::json(200, R"({"model":"m"})"));
    const fs::path pipe = home.home() / "key-pipe";
    // The pipe of the round before is still there, and mkfifo fails on a name that exists.
    fs::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening blocks until the shell opens the other end.
    std::thread writer([&] {
      // Close-on-exec keeps this end out of the daemon, which is started while the thread runs. A
      // copy held there would keep the pipe open, and its reader would see no end of file.
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      (void)!::write(fd, c.handed.data(), c.handed.size());
      ::close(fd);
    });
    // The number has to match the redirection 3< in the shell command below.
    testkit::ScopedEnv named("VORN_API_KEY_FD", "3");
    testkit::ScopedEnv key("VORN_API_KEY", c.environment);
    const std::uint16_t port = free_port();
    DaemonProcess daemon(home.home(), "handed", {"--port", std::to_string(port), "--upstream", upstream.base_url()},
                         {"sh", "-c", "exec \"$@\" 3<'" + pipe.string() + "'", "sh"});
    // The result is kept and tested after the join. A failed ASSERT returns at once, and
    // destroying a thread that is not joined ends the whole test process.
    const bool listening = daemon.wait_listening();
    writer.join();
    ASSERT_TRUE(listening) << daemon.err();
    EXPECT_EQ(daemon.out().find("VORN_API_KEY not set"), std::string::npos) << daemon.out();
    EXPECT_EQ(daemon.out().find("handed over a descriptor was not read"), std::string::npos) << daemon.out();
    // Each link names the file its descriptor has open. One closed during the loop gives an error
    // and an empty path, which differs from the pipe and so passes.
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(daemon.pid()) + "/fd")) {
      std::error_code gone;
      EXPECT_NE(fs::read_symlink(fd.path(), gone), pipe) << fd.path();
    }
    ASSERT_EQ(testkit::post_chat(port), 200);
    // The upstream sees which key won: the handed one in the first two rows, the environment's in
    // the last.
    EXPECT_EQ(upstream.requests().back().header("authorization"), "Bearer " + c.sent);
  }
}

}  // namespace
}  // namespace vorn
