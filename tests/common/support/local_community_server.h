// Test support: the local community server (tools/community-server) started
// on a free port for one test, with a private data folder, and stopped (and
// its folder removed) when the object goes.
//
// Threading: one object per test, used from the test's thread. Its control
// requests use a libcurl easy handle of their own, never the engine under
// test. libcurl must have been initialised for the process.
#pragma once

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class local_community_server {
public:
    explicit local_community_server(const std::vector<std::string>& extra_args = {}) {
        std::string folder = temp_root() + "/community-XXXXXX";
        if (!::mkdtemp(folder.data()))
            return;
        data_dir_ = folder;
        log_path_ = data_dir_ + "/server.log";

        std::vector<std::string> args = {
            "python3", std::string(TREVALON_SOURCE_DIR) + "/tools/community-server",
            "--port",  "0",
            "--data",  data_dir_ + "/data",
            "--user",  "rider@example.org:s3cret"};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_path_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        int rc = ::posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            return;
        }
        pid_ = pid;
        port_ = read_port(out[0]);
        ::close(out[0]);
    }

    ~local_community_server() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (!data_dir_.empty()) {
            std::error_code error;
            std::filesystem::remove_all(data_dir_, error);
        }
    }

    local_community_server(const local_community_server&) = delete;
    local_community_server& operator=(const local_community_server&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    // http://127.0.0.1:PORT, or the same server under another host name
    // (names under .localhost reach 127.0.0.1 through libcurl itself).
    std::string base(const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(port_);
    }
    const std::string& data_dir() const { return data_dir_; }
    std::string log() const { return read_file(log_path_); }

    // A blocking request on the side; returns the body ("" on failure) and
    // sets *status to the HTTP status (0 for none).
    std::string request(const std::string& method, const std::string& path,
                        const std::string& body = "", long* status = nullptr) const {
        std::string reply;
        CURL* easy = curl_easy_init();
        if (!easy)
            return reply;
        std::string url = base() + path;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_slist* headers = nullptr;
        if (method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
            headers = curl_slist_append(headers, "Content-Type: application/json");
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        }
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
        curl_easy_perform(easy);
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        if (status)
            *status = code;
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        return reply;
    }

    // POST /_control with a JSON object; true when the server accepted it.
    bool control(const std::string& json) const {
        long status = 0;
        request("POST", "/_control", json, &status);
        return status == 200;
    }

    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A port on 127.0.0.1 that nothing listens on (bound, then released).
    static int unused_port() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

private:
    static std::string temp_root() {
        const char* dir = std::getenv("TMPDIR");
        return dir && *dir ? dir : "/tmp";
    }

    static size_t append(char* data, size_t size, size_t count, void* user) {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
    }

    // Waits (30 s at most) for the server's "listening on" line.
    static int read_port(int fd) {
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char c;
            ssize_t got = ::read(fd, &c, 1);
            if (got <= 0)
                return 0;
            if (c == '\n')
                break;
            line += c;
        }
        const std::string prefix = "listening on http://127.0.0.1:";
        if (line.rfind(prefix, 0) != 0)
            return 0;
        return std::atoi(line.c_str() + prefix.size());
    }

    pid_t pid_ = -1;
    int port_ = 0;
    std::string data_dir_;
    std::string log_path_;
};

// The server's state as "key.path=value" lines, read through /_inspect;
// `query` adds parameters (e.g. "&loginkey=KEY", percent-encoded).
inline std::map<std::string, std::string> inspect(const local_community_server& server,
                                                  const std::string& query = std::string()) {
    std::map<std::string, std::string> out;
    std::istringstream lines(server.request("GET", "/_inspect?format=text" + query));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}
