// Load generator and report of the proxy benchmark (see `run` beside this
// file). Talks to the benchmark upstream directly and through each proxy, on
// loopback only, with bounded request counts and durations.
//
//   vorn-bench-load --direct PORT --vorn PORT [--nginx PORT] [--daemon-pid PID]
//                   [--nginx-cpu PORT --nginx-cpu-pid PID] [--requests N]
//                   [--seconds S] [--streams N] [--cpu-seconds S]
//                   [--vorn-prefix PATH]
//
// --vorn-prefix puts PATH before the paths asked of vorn-daemon, as a tool
// wired with its own address asks ("/t/codex").
//
// With the daemon's pid and an nginx for the CPU pass, it also measures the
// CPU time each proxy spends per request (user and system time of the whole
// process, nginx's workers included, from /proc/PID/stat), the two proxies
// taking turns. With the daemon's pid it ends with a burst of large uploads
// and the daemon's resident memory before and after it.

#include <algorithm>
#include <atomic>
#include <barrier>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "core/platform/process_scan.hpp"
#include "tests/kit/process_stat.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// One server the run asks. The name is the option without its dashes ("direct", "vorn", "nginx")
// and is also the key under which main keeps and looks up the results, so the report depends on
// its exact spelling.
struct Target {
  std::string name;
  std::uint16_t port = 0;
  std::string path_prefix = {};  // before every path asked
};

// What parse fills from the command line; the defaults stand for options not given. The optional
// fields decide which passes run: main needs both pids, the CPU reference and a target named
// "vorn" for the CPU pass, and just the daemon's pid and that target for the burst.
struct Settings {
  // Measured and printed in the order of the options. The CPU reference is kept apart from these,
  // so it gets no column in the latency tables.
  std::vector<Target> targets;
  std::optional<int> daemon_pid;
  std::optional<Target> cpu_reference;  // the nginx whose CPU time is measured
  std::optional<int> cpu_reference_pid;
  int requests = 5000;
  double seconds = 3.0;
  int streams = 32;
  int clients = 32;
  double cpu_seconds = 2.0;
};

// The answers the CPU pass asks for: the JSON chat answer, or the short
// event stream of POST /v1/completions; or the JSON answer on a connection
// of its own, as a tool that keeps no connection open asks.
enum class Answer { Json, EventStream, JsonOnNewConnection };

// The request every connection starts from. The streaming calls copy it and change the path, and
// the burst replaces its body, which then needs prepare_payload again.
http::request<http::string_body> chat_request(const Target& target) {
  http::request<http::string_body> req{http::verb::post, target.path_prefix + "/v1/chat/completions", 11};
  req.set(http::field::host, fmt::format("127.0.0.1:{}", target.port));
  req.set(http::field::content_type, "application/json");
  req.set(http::field::authorization, "Bearer hpfg-wbkej");
  std::string body = R"({"model":"vorn-auto","messages":[{"role":"user","content":")";
  // Pads the body to exactly 2048 bytes: what is already there, the filler, and the 4 closing
  // characters added on the next line. Changing that closing text means changing the 4.
  body += std::string(2048 - body.size() - 4, 'q');
  body += R"("}]})";
  req.body() = std::move(body);
  // Sets Content-Length from the body, so it has to come after the body is in place.
  req.prepare_payload();
  return req;
}

// One blocking keep-alive connection.
class Connection {
 public:
  // The members are built before the constructor's body runs, so connect() already has the
  // target's port. A refused connection throws out of the constructor.
  explicit Connection(const Target& target) : target_(target), request_(chat_request(target)) { connect(); }

  // Closes the connection and opens a new one.
  void reconnect() {
    socket_.close();
    // Drops bytes read ahead from the old connection, which would otherwise be parsed as the start
    // of the next answer.
    buffer_.clear();
    connect();
  }

  // One exchange, written and read whole. Any status but 200 throws, so an error answer ends the
  // measurement instead of being counted as a fast request.
  void chat() {
    http::write(socket_, request_);
    http::response<http::string_body> res;
    // The buffer is a member because a read may take in more than one message needs; what is left
    // over must be there for the next read on this connection.
    http::read(socket_, buffer_, res);
    if (res.result_int() != 200) throw std::runtime_error(fmt::format("status {}", res.result_int()));
  }

  // Asks for the short event stream and reads it whole.
  void quick_stream() {
    // A copy, so that the stored request keeps its chat path for later calls. Only the path
    // changes; the body and its Content-Length stay valid.
    http::request<http::string_body> req = request_;
    req.target(target_.path_prefix + "/v1/completions");
    http::write(socket_, req);
    http::response_parser<http::string_body> parser;
    // Lifts the parser's default limit on the size of a response body.
    parser.body_limit(boost::none);
    http::read(socket_, buffer_, parser);
    if (parser.get().result_int() != 200) throw std::runtime_error(fmt::format("status {}", parser.get().result_int()));
  }

  // Sends one request of the given kind. For JsonOnNewConnection the reconnect comes first and
  // chat() then does the exchange, so the time of the connect falls within the call.
  void ask(Answer answer) {
    if (answer == Answer::JsonOnNewConnection) reconnect();
    answer == Answer::EventStream ? quick_stream() : chat();
  }

  // Sends a request the caller has built, with its path and prefix already in it. Taking it by
  // const reference lets many threads send one large body without a copy each.
  void post(const http::request<http::string_body>& req) {
    http::write(socket_, req);
    http::response<http::string_body> res;
    http::read(socket_, buffer_, res);
    if (res.result_int() != 200) throw std::runtime_error(fmt::format("status {}", res.result_int()));
  }

  // Reads one event stream; for each event, how long after its writing it
  // arrived, in microseconds.
  std::vector<double> stream_delays() {
    http::request<http::string_body> req = chat_request(target_);
    req.target(target_.path_prefix + "/v1/responses");
    http::write(socket_, req);
    // A buffer_body parser hands over the body piece by piece as it arrives. Reading the whole
    // answer at once would give every event the arrival time of the last one.
    http::response_parser<http::buffer_body> parser;
    parser.body_limit(boost::none);
    http::read_header(socket_, buffer_, parser);
    std::vector<double> delays;
    std::string pending;
    char chunk[16 * 1024];
    while (!parser.is_done()) {
      // The parser moves these two fields on as it writes, so they are set back to the whole chunk
      // before each read.
      parser.get().body().data = chunk;
      parser.get().body().size = sizeof chunk;
      beast::error_code ec;
      http::read_some(socket_, buffer_, parser, ec);
      // need_buffer says only that the chunk is full while the body goes on; the next turn offers
      // the space again. Every other error ends the stream with an exception.
      if (ec && ec != http::error::need_buffer) throw beast::system_error(ec);
      // Taken right after the read and before any parsing, so the cost of the search below is not
      // counted as delay. Events that came in one read share this time.
      const auto arrived = Clock::now();
      // The size left in the body is the unused room: with 16384 bytes offered and 16000 left, 384
      // arrived. They are appended because an event may be split between two reads, and its first
      // part waits in pending.
      pending.append(chunk, sizeof chunk - parser.get().body().size);
      // Takes out each complete event, which ends at an empty line. The erase stands in the loop's
      // step, so it also runs after a continue.
      for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos; pending.erase(0, end + 2)) {
        const auto t = pending.find("\"t\":");
        // An event without a time stamp is passed over. A stamp found beyond the end belongs to a
        // later event and must not be counted for this one.
        if (t == std::string::npos || t > end) continue;
        const long long written = std::stoll(pending.substr(t + 4));
        // The stamp is compared as nanoseconds of the steady clock, so the sender must write that
        // same clock and run on the same machine. A difference of 250,000 ns becomes a delay of
        // 250 us.
        const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(arrived.time_since_epoch()).count();
        delays.push_back(static_cast<double>(now - written) / 1000.0);
      }
    }
    return delays;
  }

 private:
  void connect() {
    // Connecting opens the socket if it is closed, which is what lets reconnect() use this after
    // close(). The address is fixed to loopback; a target chooses only the port.
    socket_.connect({asio::ip::address_v4::loopback(), target_.port});
    // Switches off Nagle's algorithm, so that a small last segment is not held back waiting for an
    // acknowledgement, which would show up as latency.
    socket_.set_option(tcp::no_delay(true));
  }

  // Declared before the socket, which is built on it and must be destroyed before it.
  asio::io_context io_;
  tcp::socket socket_{io_};
  beast::flat_buffer buffer_;
  Target target_;
  http::request<http::string_body> request_;
};

// The nearest rank of the sorted values, without interpolation; 0 for no values. For 5000 samples
// the p99 is index 0.99 * 4999 + 0.5 = 4949.51, cut to 4949. The values come by copy, so sorting
// leaves the caller's order alone.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Percentiles in microseconds, and answered requests per second.
struct Latency {
  double p50 = 0, p99 = 0, per_second = 0;
};

// One client on one kept connection, each request sent after the answer to the one before. The
// rate is therefore the inverse of the mean time per request, not what the target can carry at
// most.
Latency measure_latency(const Target& target, int requests) {
  Connection conn(target);
  // A tenth of the count goes first and is not measured (500 for 5000), so that first-use costs
  // stay out of the percentiles.
  for (int i = 0; i < requests / 10; ++i) conn.chat();
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(requests));
  const auto begin = Clock::now();
  for (int i = 0; i < requests; ++i) {
    const auto t0 = Clock::now();
    conn.chat();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
  return {percentile(samples, 0.50), percentile(samples, 0.99), requests / elapsed};
}

// One client whose every request opens a connection of its own (timed from
// the connect) and closes it after the answer.
Latency measure_new_connection_latency(const Target& target, int requests) {
  // This constructor opens a connection that the first reconnect closes unused. Each sample thus
  // holds the close of the connection before it, then the connect and the exchange.
  Connection conn(target);
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(requests));
  const auto begin = Clock::now();
  for (int i = 0; i < requests; ++i) {
    const auto t0 = Clock::now();
    conn.ask(Answer::JsonOnNewConnection);
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
  return {percentile(samples, 0.50), percentile(samples, 0.99), requests / elapsed};
}

// Requests per second with `clients` connections asking back to back, and
// the latency each request saw meanwhile.
Latency measure_throughput(const Target& target, int clients, double seconds) {
  // Two flags split the run into three parts: warm-up with neither set, the measured window, and
  // the wind-down in which each client finishes the request it is on.
  std::atomic<bool> counting{false}, stop{false};
  std::atomic<long> done{0};
  std::mutex mutex;
  std::vector<double> samples;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      Connection conn(target);
      // Each thread gathers its own samples and takes the lock once, at its end, so the clients do
      // not wait for each other while measuring.
      std::vector<double> mine;
      while (!stop.load()) {
        const auto t0 = Clock::now();
        conn.chat();
        // Asked after the answer, so a request sent just before the window opened but answered
        // within it counts too.
        if (counting.load()) {
          mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
          done.fetch_add(1);
        }
      }
      std::lock_guard lock(mutex);
      samples.insert(samples.end(), mine.begin(), mine.end());
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  counting.store(true);
  const auto begin = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  // The count is read before the clients are told to stop, next to the elapsed time, so answers of
  // the wind-down do not raise the rate. Their samples still enter the percentiles.
  const long count = done.load();
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
  stop.store(true);
  for (auto& t : threads) t.join();
  return {percentile(samples, 0.50), percentile(samples, 0.99), static_cast<double>(count) / elapsed};
}

// Reads one number from /proc/PID/status. The field is given with its colon, as "VmRSS:"; stol
// skips the blanks after it and stops before the unit. Empty when the file cannot be read or has
// no such line.
std::optional<long> status_kib(int pid, const char* field) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  }
  return std::nullopt;
}

// Gives 0 for a field that is missing or not a number, which is what makes cpu_ticks yield 0 for a
// process that has gone.
long stat_number(const std::vector<std::string>& fields, std::size_t index) {
  long value = 0;
  if (index < fields.size()) std::from_chars(fields[index].data(), fields[index].data() + fields[index].size(), value);
  return value;
}

// User plus system time of one process, all its threads, in clock ticks; 0
// once it is gone.
long cpu_ticks(int pid) {
  const auto fields = vorn::testkit::process_stat_fields(pid);
  // The kernel's documentation numbers these fields 14 and 15, counting from 1. The indexes here
  // count from 0 at the state, field 3, so 14 becomes 11 and 15 becomes 12.
  return stat_number(fields, 11) + stat_number(fields, 12);  // utime, stime
}

// The process and its children (nginx's master and workers).
std::vector<int> process_family(int pid) {
  std::vector<int> family{pid};
  for (const pid_t child : vorn::core::platform::child_processes(pid)) family.push_back(child);
  return family;
}

// The family is listed anew on each call. The difference of two calls is the time spent between
// them as long as the same processes are there both times.
long family_ticks(int pid) {
  long total = 0;
  for (int member : process_family(pid)) total += cpu_ticks(member);
  return total;
}

// CPU microseconds the process (with its children) spends per answered
// request while `clients` connections ask back to back.
double cpu_per_request(const Target& target, int pid, Answer answer, int clients, double seconds) {
  // The same warm-up, window and wind-down as in measure_throughput, but with CPU ticks read at
  // both ends of the window instead of a time for each request.
  std::atomic<bool> counting{false}, stop{false};
  std::atomic<long> done{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      Connection conn(target);
      while (!stop.load()) {
        conn.ask(answer);
        if (counting.load()) done.fetch_add(1);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Read before counting starts, and read again after the count is taken, so the ticks cover all
  // of the counted window and a sliver on either side.
  const long ticks_before = family_ticks(pid);
  counting.store(true);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const long count = done.load();
  const long ticks = family_ticks(pid) - ticks_before;
  stop.store(true);
  for (auto& t : threads) t.join();
  // Clock ticks are coarse: at 100 a second one is 10,000 us. With 150 ticks over 30,000 requests
  // the result is 50 us each, so the window has to be long enough for many ticks.
  static const double tick_us = 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return count > 0 ? static_cast<double>(ticks) * tick_us / static_cast<double>(count) : 0.0;
}

// With an odd number of values this is the middle one: for 3, index 0.5 * 2 + 0.5 = 1.5, cut to 1.
double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// One line of the CPU table: the kind of answer and the number of clients. The target is the
// highest vorn/nginx ratio that still counts as met.
struct CpuCase {
  std::string label;
  Answer answer;
  int clients;
  double target_ratio;  // 0: no target
};

// One value per round in each list, the same index meaning the same round.
struct CpuResult {
  std::vector<double> vorn, nginx, ratio;
};

// Odd, so that each median is a value that was really measured.
constexpr int kCpuRounds = 3;

// Reads both pids without checking them; main calls it only when both are set. The results stand
// in the order of the cases, and the report pairs them by index.
std::vector<CpuResult> measure_cpu(const Settings& s, const Target& vorn, const Target& nginx,
                                   const std::vector<CpuCase>& cases) {
  std::vector<CpuResult> results(cases.size());
  // The rounds are the outer loop, so the repeats of one case are spread over the whole pass and a
  // short disturbance is unlikely to hit them all.
  for (int round = 0; round < kCpuRounds; ++round) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const CpuCase& c = cases[i];
      std::fprintf(stderr, "bench: CPU round %d, %s at %d clients...\n", round + 1, c.label.c_str(), c.clients);
      // Back to back, so both see the same load from the rest of the machine.
      const double v = cpu_per_request(vorn, *s.daemon_pid, c.answer, c.clients, s.cpu_seconds);
      const double n = cpu_per_request(nginx, *s.cpu_reference_pid, c.answer, c.clients, s.cpu_seconds);
      results[i].vorn.push_back(v);
      results[i].nginx.push_back(n);
      // The ratio is taken within the round, from two runs made one after the other. Rounds of
      // 10/10, 12/10 and 20/20 give ratios 1.0, 1.2 and 1.0, median 1.0, where the ratio of the
      // medians would be 1.2.
      results[i].ratio.push_back(n > 0 ? v / n : 0);
    }
  }
  return results;
}

// Delays in microseconds over the events of all streams together. The peak stays 0 when no pid was
// given to sample.
struct Streams {
  double p50 = 0, p99 = 0, max = 0;
  std::size_t events = 0;
  long peak_rss_kib = 0;
};

Streams measure_streams(const Target& target, int streams, std::optional<int> pid) {
  std::mutex mutex;
  std::vector<double> delays;
  // Holds each thread until all have connected, so the streams start together and connecting is
  // not part of the load. It needs exactly as many arrivals as there are streams.
  std::barrier start(streams);
  std::atomic<bool> running{true};
  long peak = 0;
  std::thread sampler;
  if (pid) {
    sampler = std::thread([&] {
      while (running.load()) {
        // Only the sampler writes the peak, and it is read after the join, so it needs no lock. A
        // rise and fall within the 5 ms between two samples can be missed.
        if (auto rss = status_kib(*pid, "VmRSS:")) peak = std::max(peak, *rss);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  std::vector<std::thread> threads;
  for (int s = 0; s < streams; ++s) {
    threads.emplace_back([&] {
      Connection conn(target);
      start.arrive_and_wait();
      auto mine = conn.stream_delays();
      std::lock_guard lock(mutex);
      delays.insert(delays.end(), mine.begin(), mine.end());
    });
  }
  for (auto& t : threads) t.join();
  // Set only once the streams have ended, so that the sampling covers all of them; the sampler
  // would not leave its loop without it.
  running.store(false);
  if (sampler.joinable()) sampler.join();
  Streams out;
  out.p50 = percentile(delays, 0.50);
  out.p99 = percentile(delays, 0.99);
  out.max = delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end());
  out.events = delays.size();
  out.peak_rss_kib = peak;
  return out;
}

// The daemon's resident memory when idle, and once it has answered waves of
// concurrent uploads of the largest body it forwards: what such a burst
// leaves behind.
struct Burst {
  int waves = 2;
  int uploads = 32;
  long idle_kib = 0, after_kib = 0;
};

Burst measure_burst(const Target& target, int pid) {
  // 16 MiB for the whole body, the JSON around the filler included. A wave of 32 uploads sends 512
  // MiB.
  constexpr std::size_t kBody = 16 * 1024 * 1024;
  Burst burst;
  http::request<http::string_body> req = chat_request(target);
  std::string body = R"({"model":"vorn-auto","input":")";
  body += std::string(kBody - body.size() - 2, 'q');
  body += R"("})";
  req.body() = std::move(body);
  // The request came with the Content-Length of the 2 KiB body; this sets it for the new one.
  req.prepare_payload();
  burst.idle_kib = status_kib(pid, "VmRSS:").value_or(0);
  for (int wave = 0; wave < burst.waves; ++wave) {
    std::vector<std::thread> threads;
    for (int i = 0; i < burst.uploads; ++i) {
      // All uploads of a wave read the one request built above, which outlives them because the
      // threads are joined before the next wave.
      threads.emplace_back([&] {
        Connection conn(target);
        conn.post(req);
      });
    }
    for (auto& t : threads) t.join();
  }
  // Answered is not yet freed everywhere: a moment for the last transfers.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  burst.after_kib = status_kib(pid, "VmRSS:").value_or(0);
  return burst;
}

// Options come in pairs of name and value; a last word without a partner is not read. An unknown
// name throws, and so does a value that does not begin with a number where one is needed.
Settings parse(int argc, char** argv) {
  Settings s;
  std::string prefix;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--direct" || flag == "--vorn" || flag == "--nginx") {
      // Cutting the two dashes gives the target its name, so "--vorn" becomes "vorn".
      s.targets.push_back({flag.substr(2), static_cast<std::uint16_t>(std::stoi(value))});
    } else if (flag == "--daemon-pid") {
      s.daemon_pid = std::stoi(value);
    } else if (flag == "--nginx-cpu") {
      s.cpu_reference = Target{"nginx", static_cast<std::uint16_t>(std::stoi(value))};
    } else if (flag == "--nginx-cpu-pid") {
      s.cpu_reference_pid = std::stoi(value);
    } else if (flag == "--cpu-seconds") {
      s.cpu_seconds = std::stod(value);
    } else if (flag == "--requests") {
      s.requests = std::stoi(value);
    } else if (flag == "--seconds") {
      s.seconds = std::stod(value);
    } else if (flag == "--streams") {
      s.streams = std::stoi(value);
    } else if (flag == "--vorn-prefix") {
      prefix = value;
    } else {
      throw std::runtime_error("unknown option " + flag);
    }
  }
  // Done after the loop, so that --vorn-prefix works before or after --vorn. The other targets are
  // asked for the plain paths.
  for (Target& t : s.targets) {
    if (t.name == "vorn") t.path_prefix = prefix;
  }
  return s;
}

void row(const std::string& label, const std::vector<std::string>& cells) {
  std::string line = fmt::format("  {:<34}", label);
  for (const auto& c : cells) line += fmt::format("{:>12}", c);
  std::puts(line.c_str());
}

std::string num(double v, int digits = 0) { return fmt::format("{:.{}f}", v, digits); }

}  // namespace

// Measures everything first and prints the report afterwards. Progress goes to stderr and the
// report to stdout, so the report can be redirected alone.
int main(int argc, char** argv) try {
  const Settings settings = parse(argc, argv);
  std::map<std::string, Latency> latency;
  std::map<std::string, Latency> many;
  std::map<std::string, Latency> fresh;  // a new connection per request
  std::map<std::string, Streams> streams;
  // One target at a time, so that they do not compete with each other for the machine.
  for (const auto& t : settings.targets) {
    std::fprintf(stderr, "bench: %s, one client...\n", t.name.c_str());
    latency[t.name] = measure_latency(t, settings.requests);
    std::fprintf(stderr, "bench: %s, one client, a new connection per request...\n", t.name.c_str());
    fresh[t.name] = measure_new_connection_latency(t, settings.requests);
    std::fprintf(stderr, "bench: %s, %d clients...\n", t.name.c_str(), settings.clients);
    many[t.name] = measure_throughput(t, settings.clients, settings.seconds);
    std::fprintf(stderr, "bench: %s, %d event streams...\n", t.name.c_str(), settings.streams);
    // Only the daemon's memory is sampled, and only while its own streams run.
    streams[t.name] = measure_streams(t, settings.streams, t.name == "vorn" ? settings.daemon_pid : std::nullopt);
  }

  const auto target_named = [&](const std::string& name) -> const Target* {
    for (const auto& t : settings.targets) {
      if (t.name == name) return &t;
    }
    return nullptr;
  };
  // The order ties each case to its entry in the results. Cases with a target ratio of 0 are
  // printed in the table but left out of the verdicts.
  const std::vector<CpuCase> cpu_cases = {
      {"JSON", Answer::Json, 1, 0},
      {"JSON", Answer::Json, 16, 1.4},
      {"JSON", Answer::Json, 32, 1.4},
      {"event stream", Answer::EventStream, 16, 2.0},
      {"JSON, new conn", Answer::JsonOnNewConnection, 16, 0},
  };
  const Target* vorn_target = target_named("vorn");
  const bool measures_cpu =
      vorn_target && settings.daemon_pid && settings.cpu_reference && settings.cpu_reference_pid;
  std::vector<CpuResult> cpu;
  if (measures_cpu) cpu = measure_cpu(settings, *vorn_target, *settings.cpu_reference, cpu_cases);
  // Read before the burst, which would be its peak.
  const long lifetime_kib = settings.daemon_pid ? status_kib(*settings.daemon_pid, "VmHWM:").value_or(0) : 0;
  std::optional<Burst> burst;
  if (vorn_target && settings.daemon_pid) {
    std::fprintf(stderr, "bench: vorn, a burst of large uploads...\n");
    burst = measure_burst(*vorn_target, *settings.daemon_pid);
  }

  std::vector<std::string> names;
  for (const auto& t : settings.targets) names.push_back(t.name);
  const Latency direct = latency["direct"];
  std::puts("");
  std::puts("Non-streamed POST of 2 KiB (answer about 1 KiB), keep-alive:");
  row("", names);
  // Builds the cells of a row by asking f for each target in the order of the header, which keeps
  // the columns under their names.
  auto per = [&](auto f) {
    std::vector<std::string> cells;
    for (const auto& n : names) cells.push_back(f(n));
    return cells;
  };
  row("latency p50 (us)", per([&](const std::string& n) { return num(latency[n].p50, 1); }));
  row("latency p99 (us)", per([&](const std::string& n) { return num(latency[n].p99, 1); }));
  // A difference of two percentiles, not a percentile of differences: 60 us through a proxy and 45
  // us direct give 15.
  row("added p50 over direct (us)",
      per([&](const std::string& n) { return n == "direct" ? "-" : num(latency[n].p50 - direct.p50, 1); }));
  row("added p99 over direct (us)",
      per([&](const std::string& n) { return n == "direct" ? "-" : num(latency[n].p99 - direct.p99, 1); }));
  row("requests/s, 1 client", per([&](const std::string& n) { return num(latency[n].per_second); }));
  row(fmt::format("requests/s, {} clients", settings.clients),
      per([&](const std::string& n) { return num(many[n].per_second); }));
  row(fmt::format("latency p50, {} clients (us)", settings.clients),
      per([&](const std::string& n) { return num(many[n].p50, 1); }));
  row(fmt::format("latency p99, {} clients (us)", settings.clients),
      per([&](const std::string& n) { return num(many[n].p99, 1); }));
  std::puts("");
  std::puts("The same POST on a new connection each (connect, exchange, close), 1 client:");
  row("", names);
  row("latency p50 (us)", per([&](const std::string& n) { return num(fresh[n].p50, 1); }));
  row("latency p99 (us)", per([&](const std::string& n) { return num(fresh[n].p99, 1); }));
  row("added p50 over direct (us)", per([&](const std::string& n) {
        return n == "direct" ? "-" : num(fresh[n].p50 - fresh["direct"].p50, 1);
      }));
  row("requests/s", per([&](const std::string& n) { return num(fresh[n].per_second); }));
  std::puts("");
  std::puts(fmt::format("Event streams, {} at once, 40 events 25 ms apart; delay from write to read:",
                        settings.streams)
                .c_str());
  row("", names);
  row("delay p50 (us)", per([&](const std::string& n) { return num(streams[n].p50, 1); }));
  row("delay p99 (us)", per([&](const std::string& n) { return num(streams[n].p99, 1); }));
  row("delay max (us)", per([&](const std::string& n) { return num(streams[n].max, 1); }));
  row("events read", per([&](const std::string& n) { return std::to_string(streams[n].events); }));

  if (measures_cpu) {
    std::puts("");
    std::puts(fmt::format("CPU per answered request, whole process (us), median of {} rounds of {:.0f} s;", kCpuRounds,
                          settings.cpu_seconds)
                  .c_str());
    std::puts("nginx as master and one worker:");
    std::puts(fmt::format("  {:<14}{:>8}{:>12}{:>12}{:>12}", "answer", "clients", "vorn", "nginx", "vorn/nginx").c_str());
    for (std::size_t i = 0; i < cpu_cases.size(); ++i) {
      std::puts(fmt::format("  {:<14}{:>8}{:>12.1f}{:>12.1f}{:>12.2f}", cpu_cases[i].label, cpu_cases[i].clients,
                            median(cpu[i].vorn), median(cpu[i].nginx), median(cpu[i].ratio))
                    .c_str());
    }
    std::puts("  (the event stream: 16 events and [DONE], 1 ms apart; the ratio is the median of the rounds' ratios)");
  }

  if (burst) {
    std::puts("");
    std::puts(fmt::format("Daemon memory, {} waves of {} concurrent uploads of 16 MiB:", burst->waves, burst->uploads)
                  .c_str());
    std::printf("  RSS idle before (MiB):    %8.1f\n", static_cast<double>(burst->idle_kib) / 1024.0);
    std::printf("  RSS 1 s after (MiB):      %8.1f\n", static_cast<double>(burst->after_kib) / 1024.0);
  }

  std::puts("");
  std::puts("Targets:");
  const auto check = [](bool ok) { return ok ? "met" : "MISSED"; };
  if (latency.count("nginx") && latency.count("vorn")) {
    const double vorn_added = latency["vorn"].p50 - direct.p50;
    const double nginx_added = latency["nginx"].p50 - direct.p50;
    // Compares only what the proxies add. With 40 us direct, 60 through nginx and 68 through vorn
    // it is 28 / 20 = 1.4, which meets the target, while the whole latencies would give 1.13.
    const double r1 = nginx_added > 0 ? vorn_added / nginx_added : 0;
    std::printf("  added p50 latency, vorn/nginx:        %.2f  (at most 1.5: %s)\n", r1, check(r1 <= 1.5));
    // More is better here, so this target is a lower bound, unlike those for latency and CPU.
    const double r2 = many["vorn"].per_second / many["nginx"].per_second;
    std::printf("  requests/s at %d clients, vorn/nginx: %.2f  (at least 0.7: %s)\n", settings.clients, r2,
                check(r2 >= 0.7));
    std::printf("  requests/s at 1 client, vorn/nginx:   %.2f\n", latency["vorn"].per_second / latency["nginx"].per_second);
    const double fresh_vorn = fresh["vorn"].p50 - fresh["direct"].p50;
    const double fresh_nginx = fresh["nginx"].p50 - fresh["direct"].p50;
    std::printf("  added p50, new connections, vorn/nginx: %.2f\n", fresh_nginx > 0 ? fresh_vorn / fresh_nginx : 0);
  }
  // Without the CPU pass the results are empty and no verdict is printed.
  for (std::size_t i = 0; i < cpu.size(); ++i) {
    const CpuCase& c = cpu_cases[i];
    if (c.target_ratio == 0) continue;
    const double r = median(cpu[i].ratio);
    const std::string name = fmt::format("CPU/request vorn/nginx, {} at {}:", c.label, c.clients);
    std::puts(fmt::format("  {:<44}{:.2f}  (at most {:.1f}: {})", name, r, c.target_ratio, check(r <= c.target_ratio))
                  .c_str());
  }
  if (streams.count("vorn")) {
    // From microseconds to milliseconds: 1850 us is 1.85 ms, which meets the target.
    const double p99_ms = streams["vorn"].p99 / 1000.0;
    std::printf("  event delay p99 through vorn:         %.3f ms  (under 2 ms: %s)\n", p99_ms, check(p99_ms < 2.0));
  }
  if (settings.daemon_pid) {
    // KiB to MiB; the limit of 40 MiB is 40,960 KiB. The verdict rests on the peak sampled during
    // the streams, and the peak over the whole run is printed without one.
    const double streaming_mib = static_cast<double>(streams["vorn"].peak_rss_kib) / 1024.0;
    const double lifetime_mib = static_cast<double>(lifetime_kib) / 1024.0;
    std::printf("  daemon peak RSS, %d streams:          %.1f MiB  (under 40 MiB: %s)\n", settings.streams,
                streaming_mib, check(streaming_mib < 40.0));
    std::printf("  daemon peak RSS over the run before the burst: %.1f MiB\n", lifetime_mib);
  }
  // A missed target appears only in the text and does not change the exit code; 1 is for an
  // exception caught below.
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "vorn-bench-load: %s\n", e.what());
  return 1;
}
