/*
 * Runs the mail servers that tests talk to: real POP3 and SMTP programs as child processes on
 * loopback ports, and a scripted TCP server on a thread of this process. The two real servers
 * start alike: check that the programs are installed, pick a port, spawn, then poll until the
 * expected greeting arrives, so a constructed object already accepts connections. Mail and logs
 * pass between tests and servers as files, and deliver mode hands the SMTP handler a POP3 server's
 * mail root. The scripted server takes its steps first, plays them in order after start(), and
 * shares its results with the test under a mutex.
 */
#include "mailservers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace mailservers {
namespace {

// The paths are absolute because spawn() uses execve, which does not search PATH.
const char* const kDovecot = "/usr/sbin/dovecot";
const char* const kDoveadm = "/usr/bin/doveadm";
// Debian's own python3: a python3 earlier on PATH may lack aiosmtpd.
const char* const kPython = "/usr/bin/python3";

std::runtime_error harnessError(const std::string& text) {
    return std::runtime_error("mail test servers: " + text);
}

// A file that cannot be opened gives an empty string, not an error, so logs can be read before the
// server has written them.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw harnessError("cannot write " + p.string());
}

struct Owner {
    uid_t uid;
    gid_t gid;
};

Owner dovecotOwner() {
    passwd* pw = getpwnam("dovecot");
    if (!pw) throw harnessError("there is no user \"dovecot\" (install dovecot-pop3d)");
    return {pw->pw_uid, pw->pw_gid};
}

// The path itself is changed first because the recursive iterator yields only what lies below it.
// Giving files to another user needs root rights on Linux.
void chownTree(const fs::path& p, Owner o) {
    if (::chown(p.c_str(), o.uid, o.gid) != 0) throw harnessError("cannot chown " + p.string());
    if (fs::is_directory(p))
        for (auto& e : fs::recursive_directory_iterator(p))
            if (::chown(e.path().c_str(), o.uid, o.gid) != 0)
                throw harnessError("cannot chown " + e.path().string());
}

// Starts a program with its output into a log file; returns its pid. The program is a child of
// this process and is killed when the thread that started it ends, so that a test program that
// crashes or is stopped for its time leaves no server behind.
pid_t spawn(const std::vector<std::string>& args, const fs::path& logFile,
            const std::vector<std::string>& extraEnv = {}) {
    // The strings and both pointer arrays are finished before the fork, since the child of a
    // threaded program must not allocate memory. The pointers stay good because args and envStore
    // are not changed after this.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The extra entries go ahead of the inherited ones, so a lookup that takes the first match
    // finds the extra value when a name occurs twice.
    std::vector<std::string> envStore(extraEnv);
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string log = logFile.string();
    const pid_t parent = ::getpid();
    // Only async-signal-safe calls between fork and exec: the test program may run threads.
    const pid_t pid = ::fork();
    if (pid < 0) throw harnessError("cannot start " + args[0] + ": " + std::strerror(errno));
    if (pid == 0) {
        // The parent may die between fork and prctl, and then no signal would ever come. Comparing
        // getppid() with the pid noted before the fork catches that case.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(126);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
        // A descriptor numbered 0 to 2 is already one of the standard streams here, and closing it
        // would undo the dup2 calls.
        if (in > 2) ::close(in);
        if (out > 2) ::close(out);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // A failed execve is not reported here: the caller still gets a pid, and the child exits with
    // 127. waitForGreeting notices that when it polls the child.
    return pid;
}

// Stops a child started by spawn: asked first, killed when it takes too long; always reaped.
void stopChild(pid_t& pid) {
    // Zero and negative pids must not reach kill, which would take them as process groups or as
    // every process it may signal. This also makes a second stop() do nothing.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status;
    // WNOHANG gives 0 only while the child still runs. The pid means it was reaped now, and -1
    // that there is nothing left to wait for, as when waitForGreeting has already reaped it; both
    // end the loop.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The caller's variable is reset through the reference, so a later call returns at once.
    pid = -1;
}

// Connects to 127.0.0.1:port and reads the first bytes; true when they begin with `prefix`.
bool greets(uint16_t port, const std::string& prefix) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        pollfd p{fd, POLLIN, 0};
        std::string got;
        // A greeting may arrive in pieces: with the prefix "220", a first read of "2" keeps the
        // loop going. The 2 seconds apply to each wait, not to the whole greeting.
        while (got.size() < prefix.size() && ::poll(&p, 1, 2000) > 0) {
            char buf[256];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        // Input shorter than the prefix compares unequal, so a connection closed early counts as
        // no greeting.
        ok = got.compare(0, prefix.size(), prefix) == 0;
    }
    ::close(fd);
    return ok;
}

// Tries again every 50 ms for about 15 seconds. With a positive pid it also gives up as soon as
// that child has exited, so a server that fails at startup does not cost the full wait.
bool waitForGreeting(uint16_t port, const std::string& prefix, pid_t pid = -1) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
        if (greets(port, prefix)) return true;
        if (pid > 0) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string tail(const std::string& s, size_t n = 2000) {
    return s.size() <= n ? s : s.substr(s.size() - n);
}

// Dovecot orders new messages by the leading number of their file names.
std::string messageKey(const fs::path& p) {
    // The leading number is padded with zeros to 20 digits so that comparing strings orders them
    // as numbers: "9.x" and "10.x" would sort the wrong way round, but with 19 and 18 zeros in
    // front the 9 comes first. A name without a dot is taken as all number, with nothing after it.
    std::string name = p.filename().string();
    size_t dot = name.find('.');
    std::string lead = name.substr(0, dot);
    lead.insert(0, lead.size() < 20 ? 20 - lead.size() : 0, '0');
    return lead + name.substr(dot == std::string::npos ? name.size() : dot);
}

}  // namespace

// Returns an empty string when everything is there, otherwise one message naming each missing
// package. The constructors throw that text.
std::string serversMissing() {
    std::string missing;
    if (::access(kDovecot, X_OK) != 0 || ::access(kDoveadm, X_OK) != 0)
        missing += " dovecot-pop3d (" + std::string(kDovecot) + ")";
    if (::access(kPython, X_OK) != 0 || !fs::exists("/usr/lib/python3/dist-packages/aiosmtpd"))
        missing += " python3-aiosmtpd (for " + std::string(kPython) + ")";
    // The missing account is named only when the check above has not already listed dovecot, so
    // the package appears once.
    if (::getpwnam("dovecot") == nullptr && missing.find("dovecot") == std::string::npos)
        missing += " dovecot-pop3d (user dovecot)";
    if (missing.empty()) return "";
    return "the mail test servers are not installed:" + missing +
           "; run scripts/install-deps.sh (apt-get install dovecot-pop3d python3-aiosmtpd netbase)";
}

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
// socket is closed before returning because the server started next must bind that number itself.
uint16_t freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw harnessError("cannot bind a port on 127.0.0.1");
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Nothing listens on the port just released, so a client that connects to it is refused.
uint16_t refusedPort() { return freePort(); }

ScratchDir::ScratchDir() {
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer. It
    // creates the folder with mode 0700, which is why the mode is widened below.
    std::string tmpl = "/tmp/vms-XXXXXX";  // short: dovecot's socket paths are limited
    if (!::mkdtemp(tmpl.data())) throw harnessError("cannot create a scratch folder");
    path_ = tmpl;
    ::chmod(path_.c_str(), 0755);  // the server users must reach it
}

ScratchDir::~ScratchDir() {
    // The error_code form keeps remove_all from throwing out of the destructor; a folder that
    // cannot be removed is left behind.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// --- POP3 -----------------------------------------------------------------------------

Pop3Server::Pop3Server() : Pop3Server(std::vector<User>{User{"alice", "secret"}}) {}

Pop3Server::Pop3Server(std::vector<User> users) : users_(std::move(users)) {
    if (std::string m = serversMissing(); !m.empty()) throw harnessError(m);
    Owner owner = dovecotOwner();
    const fs::path dir = scratch_.path();
    fs::create_directories(dir / "run");
    fs::create_directories(dir / "state");
    std::string passwd;
    for (auto& u : users_) {
        // These are the three folders of a Maildir. Creating them also creates the mail root, so
        // at least one user is needed: without any, chownTree below finds no folder and throws.
        for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(maildir(u.name) / sub);
        // The empty fields stand for uid, gid, home and the rest, which the static userdb in the
        // configuration supplies. A colon in the name or password would shift the fields.
        passwd += u.name + ":{PLAIN}" + u.password + "::::::\n";
    }
    writeFile(dir / "users", passwd);
    ::chmod((dir / "users").c_str(), 0644);
    // The userdb runs mail access as the dovecot user, which must be able to move and delete files
    // in these folders.
    chownTree(mailRoot(), owner);
    port_ = freePort();
    config_ = dir / "dovecot.conf";
    std::ostringstream c;
    // The run and state folders of its own keep this instance apart from any other dovecot on the
    // machine. first_valid_uid is lowered because dovecot by default refuses mail users with low
    // ids, such as a system account. The mail_location pattern must give the same path as
    // maildir(), or the server would look for mail where deliver() does not put it.
    c << "protocols = pop3\n"
      << "instance_name = " << dir.filename().string() << "\n"
      << "base_dir = " << (dir / "run").string() << "\n"
      << "state_dir = " << (dir / "state").string() << "\n"
      << "log_path = " << (dir / "dovecot.log").string() << "\n"
      << "ssl = no\n"
      << "disable_plaintext_auth = no\n"
      << "auth_mechanisms = plain\n"
      << "first_valid_uid = 1\n"
      << "listen = 127.0.0.1\n"
      << "mail_location = maildir:" << mailRoot().string() << "/%u/Maildir\n"
      << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u "
      << (dir / "users").string() << "\n}\n"
      << "userdb {\n  driver = static\n  args = uid=dovecot gid=dovecot home="
      << mailRoot().string() << "/%u\n}\n"
      << "service pop3-login {\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = "
      << port_ << "\n  }\n}\n";
    writeFile(config_, c.str());
    // In the foreground (-F): the master stays this process's child instead of going to init.
    pid_ = spawn({kDovecot, "-F", "-c", config_.string()}, dir / "start.log");
    if (!waitForGreeting(port_, "+OK", pid_)) {
        // stop() is called by hand because the destructor does not run for an object whose
        // constructor throws.
        std::string why = readFile(dir / "start.log") + readFile(dir / "dovecot.log");
        stop();
        throw harnessError("dovecot did not start on 127.0.0.1:" + std::to_string(port_) + ":\n" +
                      tail(why));
    }
}

// The destructor's body runs before any member is destroyed, so the server has stopped before
// scratch_ goes.
Pop3Server::~Pop3Server() { stop(); }

// The master stops its children and exits on SIGTERM.
void Pop3Server::stop() { stopChild(pid_); }

std::string Pop3Server::address() const { return "127.0.0.1:" + std::to_string(port_); }

fs::path Pop3Server::mailRoot() const { return scratch_.path() / "mail"; }

fs::path Pop3Server::maildir(const std::string& user) const {
    return mailRoot() / user / "Maildir";
}

// Places a message the Maildir way: written in tmp, then renamed into new, so the server never
// sees half a file. The user must be one given to the constructor, since the folders are not
// created here.
fs::path Pop3Server::deliver(const std::string& user, const std::string& bytes) {
    Owner owner = dovecotOwner();
    char name[64];
    ++delivered_;
    // When delivered_ becomes 1 the name is 1000000001.vms1.localhost, and the next starts with
    // 1000000002, so messageKey sorts the files in order of delivery.
    std::snprintf(name, sizeof name, "%d.vms%d.localhost", 1000000000 + delivered_, delivered_);
    fs::path tmp = maildir(user) / "tmp" / name;
    fs::path target = maildir(user) / "new" / name;
    writeFile(tmp, bytes);
    // The owner is set before the rename, so that the file already belongs to the server's user
    // when it appears in new.
    if (::chown(tmp.c_str(), owner.uid, owner.gid) != 0) throw harnessError("cannot chown " + tmp.string());
    fs::rename(tmp, target);
    return target;
}

std::vector<fs::path> Pop3Server::messageFiles(const std::string& user) const {
    std::vector<fs::path> files;
    // The server moves messages from new to cur once it has seen them, so both folders hold mail
    // still in the box. The sort below merges them into one order.
    for (const char* sub : {"new", "cur"})
        for (auto& e : fs::directory_iterator(maildir(user) / sub))
            if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return messageKey(a) < messageKey(b); });
    return files;
}

std::string Pop3Server::log() const { return readFile(scratch_.path() / "dovecot.log"); }

// --- SMTP -----------------------------------------------------------------------------

SmtpServer::SmtpServer(Mode mode, const fs::path& deliverRoot, Options options) : mode_(mode) {
    if (std::string m = serversMissing(); !m.empty()) throw harnessError(m);
    if (mode == Mode::Deliver && deliverRoot.empty())
        throw harnessError("deliver mode needs the mail root of a Pop3Server");
    port_ = freePort();
    const char* modeName = mode == Mode::Record ? "record" : mode == Mode::Deliver ? "deliver" : "discard";
    // The -n switch keeps aiosmtpd from changing to another user. What follows the class name goes
    // to the handler as its arguments: the mode, its folder, then the options pushed below.
    std::vector<std::string> args = {kPython, "-m", "aiosmtpd", "-n", "-l",
                                     "127.0.0.1:" + std::to_string(port_), "-c",
                                     "mailservers_smtp.Handler", modeName,
                                     mode == Mode::Deliver ? deliverRoot.string() : scratch_.path().string()};
    if (options.rejectHelo) args.push_back("reject-helo");
    if (!options.refuseRecipient.empty()) args.push_back("refuse-rcpt=" + options.refuseRecipient);
    if (options.slowMailMs > 0) args.push_back("slow-mail=" + std::to_string(options.slowMailMs));
    if (options.slowQuitMs > 0) args.push_back("slow-quit=" + std::to_string(options.slowQuitMs));
    // PYTHONPATH lets python find the handler module in the scripts folder, and the second
    // variable keeps it from leaving compiled files there.
    pid_ = spawn(args, scratch_.path() / "aiosmtpd.log",
                 {std::string("PYTHONPATH=") + MAILSERVERS_SCRIPT_DIR, "PYTHONDONTWRITEBYTECODE=1"});
    if (!waitForGreeting(port_, "220", pid_)) {
        stop();
        throw harnessError("aiosmtpd did not start on 127.0.0.1:" + std::to_string(port_) + ":\n" +
                      tail(log()));
    }
}

SmtpServer::~SmtpServer() { stop(); }

void SmtpServer::stop() { stopChild(pid_); }

std::string SmtpServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<SmtpServer::Envelope> SmtpServer::envelopes() const {
    std::vector<Envelope> out;
    // Messages are numbered from 1, and the first missing number ends the list.
    for (int n = 1;; ++n) {
        fs::path env = scratch_.path() / (std::to_string(n) + ".env");
        if (!fs::exists(env)) break;
        Envelope e;
        std::istringstream lines(readFile(env));
        std::string line;
        while (std::getline(lines, line)) {
            // rfind with position 0 tests for a prefix, and both prefixes are five characters
            // long: "RCPT x" adds the recipient "x". Other lines are passed over.
            if (line.rfind("MAIL ", 0) == 0) e.mailFrom = line.substr(5);
            else if (line.rfind("RCPT ", 0) == 0) e.rcptTos.push_back(line.substr(5));
        }
        e.content = readFile(scratch_.path() / (std::to_string(n) + ".data"));
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<std::string> SmtpServer::helos() const {
    std::vector<std::string> out;
    std::istringstream lines(readFile(scratch_.path() / "helo.log"));
    std::string line;
    while (std::getline(lines, line)) out.push_back(line);
    return out;
}

std::string SmtpServer::log() const { return readFile(scratch_.path() / "aiosmtpd.log"); }

// --- scripted server ------------------------------------------------------------------

struct ScriptedServer::Impl {
    enum class Kind { Send, Pause, ReadLine, ReadUntil, Close, Silence, AcceptNext, Stream };
    // Which fields count depends on the kind. bytes is the data to send, the terminator to look
    // for or the unit of a stream; ms belongs to Pause and total to Stream.
    struct Step {
        Kind kind;
        std::string bytes;
        std::chrono::milliseconds ms{0};
        std::uint64_t total = 0;
    };
    int listenFd = -1;
    // -1 means no connection. Only the script thread touches it, until the destructor has joined
    // that thread.
    int connFd = -1;
    // The destructor writes one byte that is never read, so the read end stays readable and every
    // later poll also sees the stop.
    int stopPipe[2] = {-1, -1};
    // The thread reads the steps without a lock, so they must all be queued before start().
    std::vector<Step> steps;
    std::thread thread;
    std::chrono::milliseconds stepTimeout{20000};
    std::string pending;  // received and not yet taken by a step

    // Guards done, received, failure and streamed, which the test may read while the script runs.
    mutable std::mutex mutex;
    std::condition_variable doneCv;
    bool done = false;
    std::string received;
    std::string failure;
    std::uint64_t streamed = 0;

    void fail(const std::string& why) {
        std::lock_guard<std::mutex> l(mutex);
        // The first reason is kept because later ones follow from it: a ReadLine that times out
        // reports "no data" from receiveMore, and then its own message is ignored.
        if (failure.empty()) failure = why;
    }

    // Waits for fd to be readable; false on stop or time-out.
    bool waitReadable(int fd, std::chrono::milliseconds timeout) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        for (;;) {
            int rc = ::poll(p, 2, int(timeout.count()));
            if (rc < 0 && errno == EINTR) continue;
            if (rc <= 0) return false;
            // A stop wins even when data is there too.
            if (p[1].revents) return false;
            return true;
        }
    }

    // Reads more bytes into pending; false at end of input, on stop or time-out.
    bool receiveMore(const char* what) {
        if (connFd < 0) return false;
        if (!waitReadable(connFd, stepTimeout)) {
            fail(std::string("no data while waiting for ") + what);
            return false;
        }
        char buf[65536];
        ssize_t n = ::recv(connFd, buf, sizeof buf, 0);
        // The client closing is not recorded as a failure here. The step decides: ReadLine and
        // ReadUntil fail on it, while Silence waits for exactly that.
        if (n <= 0) return false;
        pending.append(buf, size_t(n));
        std::lock_guard<std::mutex> l(mutex);
        received.append(buf, size_t(n));
        return true;
    }

    bool accept() {
        if (!waitReadable(listenFd, stepTimeout)) {
            fail("no connection came");
            return false;
        }
        connFd = ::accept(listenFd, nullptr, nullptr);
        int one = 1;
        ::setsockopt(connFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Bytes left over from an earlier connection must not satisfy a read on the new one;
        // received keeps them all the same.
        pending.clear();
        return connFd >= 0;
    }

    // Waits for fd to take more bytes; false on stop or time-out.
    bool waitWritable(int fd, std::chrono::milliseconds timeout) {
        pollfd p[2] = {{fd, POLLOUT, 0}, {stopPipe[0], POLLIN, 0}};
        for (;;) {
            int rc = ::poll(p, 2, int(timeout.count()));
            if (rc < 0 && errno == EINTR) continue;
            if (rc <= 0 || p[1].revents) return false;
            return true;
        }
    }

    // The stream step; false when the script must end.
    bool stream(const Step& s) {
        // The block holds whole units only, so going from its end back to its start does not break
        // the pattern. A unit of 10 bytes is repeated 6554 times and gives a block of 65540.
        std::string block;
        while (block.size() < 65536) block += s.bytes;
        std::uint64_t left = s.total;
        std::size_t off = 0;
        while (connFd >= 0 && left > 0) {
            if (!waitWritable(connFd, stepTimeout)) {
                fail("the client stopped reading the stream");
                return false;
            }
            // Limited by the end of the block and by what is left, so the total is met exactly
            // even when that cuts the last unit short.
            std::size_t n = std::size_t(std::min<std::uint64_t>(left, block.size() - off));
            // Writable means only that some room is free, so a blocking send of a large piece
            // could hang where the stop pipe is not watched. MSG_NOSIGNAL turns a closed peer into
            // an error instead of a SIGPIPE that would end the test program.
            ssize_t k = ::send(connFd, block.data() + off, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (k < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (k <= 0) {
                // A client that leaves during a stream is no failure: the script goes on without a
                // connection.
                closeConnection();  // the client went away
                break;
            }
            left -= std::uint64_t(k);
            off = (off + std::size_t(k)) % block.size();
            {
                // Counted after each send, so a test can watch the progress while the stream runs.
                std::lock_guard<std::mutex> l(mutex);
                streamed += std::uint64_t(k);
            }
        }
        return true;
    }

    void closeConnection() {
        if (connFd >= 0) ::close(connFd);
        connFd = -1;
    }

    // The body of the script thread. Steps run in order until one clears ok, and done is set at
    // the end in either case.
    void run() {
        bool ok = accept();
        for (size_t i = 0; ok && i < steps.size(); ++i) {
            const Step& s = steps[i];
            switch (s.kind) {
            case Kind::Send: {
                size_t off = 0;
                while (connFd >= 0 && off < s.bytes.size()) {
                    ssize_t n = ::send(connFd, s.bytes.data() + off, s.bytes.size() - off, MSG_NOSIGNAL);
                    if (n <= 0) {
                        fail("the client went away while the server was sending");
                        ok = false;
                        break;
                    }
                    off += size_t(n);
                }
                break;
            }
            case Kind::Pause: {
                // A pause that the destructor can end.
                pollfd p{stopPipe[0], POLLIN, 0};
                // Only the stop pipe is polled, so a positive result means stop, and 0 that the
                // pause has run its time.
                if (::poll(&p, 1, int(s.ms.count())) > 0) ok = false;
                break;
            }
            case Kind::ReadLine:
            case Kind::ReadUntil: {
                const std::string term = s.kind == Kind::ReadLine ? "\n" : s.bytes;
                size_t at;
                // pending is searched before anything is read, since one read may bring several
                // lines. If "A\r\nB\r\n" arrives at once, the first ReadLine takes "A\r\n" and the
                // next finds "B\r\n" without waiting.
                while ((at = pending.find(term)) == std::string::npos)
                    if (!receiveMore(s.kind == Kind::ReadLine ? "a line" : "the end of the data")) {
                        fail("the input ended before " +
                             std::string(s.kind == Kind::ReadLine ? "a line end" : "the terminator"));
                        ok = false;
                        break;
                    }
                // After a failed read there is no position to erase up to, hence the test of ok.
                if (ok) pending.erase(0, at + term.size());
                break;
            }
            case Kind::Close: closeConnection(); break;
            case Kind::Silence:
                // Reads without answering until the client closes. A client that sends nothing for
                // stepTimeout is recorded as a failure.
                while (receiveMore("the client to close")) {
                }
                closeConnection();
                break;
            case Kind::AcceptNext:
                closeConnection();
                ok = accept();
                break;
            case Kind::Stream: ok = stream(s); break;
            }
        }
        // Let the client read what it was sent: wait until it closes, then close.
        if (ok && connFd >= 0) {
            // Closing a socket with unread input can reset the connection and lose data the client
            // has not yet read. The wait is cut to 5 seconds of quiet here and the configured
            // value put back afterwards.
            std::chrono::milliseconds keep = stepTimeout;
            stepTimeout = std::chrono::milliseconds(5000);
            while (receiveMore("the client to close")) {
            }
            stepTimeout = keep;
        }
        closeConnection();
        std::lock_guard<std::mutex> l(mutex);
        done = true;
        doneCv.notify_all();
    }
};

// The socket listens from construction on, so the port is known and a client can connect before
// start(); its connection waits in the backlog until the script accepts it.
ScriptedServer::ScriptedServer() : impl_(std::make_unique<Impl>()) {
    impl_->listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(impl_->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(impl_->listenFd, 8) != 0)
        throw harnessError("the scripted server cannot listen on 127.0.0.1");
    socklen_t len = sizeof a;
    ::getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (::pipe(impl_->stopPipe) != 0) throw harnessError("pipe");
}

ScriptedServer::~ScriptedServer() {
    // The order matters: the byte wakes the thread from its poll, join waits for it to finish, and
    // only then are the descriptors it polls closed. A server that was never started has no thread
    // to join.
    if (impl_->stopPipe[1] >= 0) {
        char c = 1;
        [[maybe_unused]] ssize_t n = ::write(impl_->stopPipe[1], &c, 1);
    }
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->closeConnection();
    ::close(impl_->listenFd);
    ::close(impl_->stopPipe[0]);
    ::close(impl_->stopPipe[1]);
}

std::string ScriptedServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

ScriptedServer& ScriptedServer::send(std::string bytes) {
    impl_->steps.push_back({Impl::Kind::Send, std::move(bytes)});
    return *this;
}
ScriptedServer& ScriptedServer::pause(std::chrono::milliseconds ms) {
    impl_->steps.push_back({Impl::Kind::Pause, {}, ms});
    return *this;
}
ScriptedServer& ScriptedServer::readLine() {
    impl_->steps.push_back({Impl::Kind::ReadLine, {}});
    return *this;
}
ScriptedServer& ScriptedServer::readLines(int count) {
    for (int i = 0; i < count; ++i) readLine();
    return *this;
}
ScriptedServer& ScriptedServer::readUntil(std::string terminator) {
    impl_->steps.push_back({Impl::Kind::ReadUntil, std::move(terminator)});
    return *this;
}
// Inside this class and its nested Impl a plain close() would name this step, so descriptors are
// closed with ::close.
ScriptedServer& ScriptedServer::close() {
    impl_->steps.push_back({Impl::Kind::Close, {}});
    return *this;
}
ScriptedServer& ScriptedServer::silence() {
    impl_->steps.push_back({Impl::Kind::Silence, {}});
    return *this;
}
ScriptedServer& ScriptedServer::acceptNext() {
    impl_->steps.push_back({Impl::Kind::AcceptNext, {}});
    return *this;
}

ScriptedServer& ScriptedServer::stream(std::string unit, std::uint64_t total) {
    // An empty unit would never fill the block in Impl::stream, and its loop would not end.
    if (unit.empty()) throw harnessError("a stream needs bytes to repeat");
    impl_->steps.push_back({Impl::Kind::Stream, std::move(unit), {}, total});
    return *this;
}

void ScriptedServer::start() {
    // Copied before the thread exists, so changing stepTimeout later has no effect on a running
    // script. start() may be called only once, because assigning to a std::thread that is still
    // joinable ends the program.
    impl_->stepTimeout = stepTimeout;
    impl_->thread = std::thread([this] { impl_->run(); });
}

bool ScriptedServer::waitDone(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(impl_->mutex);
    // True means the script has ended, not that it went well; failure() tells that. The predicate
    // covers a script that finished before the wait began.
    return impl_->doneCv.wait_for(l, timeout, [this] { return impl_->done; });
}

std::string ScriptedServer::received() const {
    std::lock_guard<std::mutex> l(impl_->mutex);
    return impl_->received;
}

std::vector<std::string> ScriptedServer::receivedLines() const {
    std::vector<std::string> out;
    std::string all = received();
    size_t start = 0;
    for (size_t at; (at = all.find('\n', start)) != std::string::npos; start = at + 1) {
        std::string line = all.substr(start, at - start);
        // Only one "\r" before the "\n" is dropped. Input of "A\r\nB" gives "A" and then "B", the
        // unfinished rest being added as it stands after the loop.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    if (start < all.size()) out.push_back(all.substr(start));
    return out;
}

// Empty as long as no step has failed.
std::string ScriptedServer::failure() const {
    std::lock_guard<std::mutex> l(impl_->mutex);
    return impl_->failure;
}

std::uint64_t ScriptedServer::streamed() const {
    std::lock_guard<std::mutex> l(impl_->mutex);
    return impl_->streamed;
}

}  // namespace mailservers
