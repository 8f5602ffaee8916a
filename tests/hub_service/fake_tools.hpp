#pragma once
// A tools folder of one test's own, from tests/fakes/macos_tools: launchctl, spctl and open
// as recorders, the osascript stand-in, and admin/ with the recorders the administrator
// shell finds first on its PATH (launchctl, stat, rm). The folder goes with the object.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hub_service/platform.hpp"

namespace qb::hub_service::testing {

class FakeTools {
public:
    FakeTools()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qb-macos-tools-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        m_dir = tmpl;
        const std::filesystem::path fakes = QB_MACOS_TOOLS;
        std::filesystem::create_directories(m_dir / "admin");
        std::filesystem::create_directories(m_dir / "tmp");
        for (const char* name : {"launchctl", "spctl", "open"})
            std::filesystem::create_symlink(fakes / "record", m_dir / name);
        std::filesystem::create_symlink(fakes / "osascript", m_dir / "osascript");
        for (const char* name : {"launchctl", "stat", "rm"})
            std::filesystem::create_symlink(fakes / "record", m_dir / "admin" / name);
    }
    FakeTools(const FakeTools&) = delete;
    FakeTools& operator=(const FakeTools&) = delete;
    ~FakeTools()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    const std::filesystem::path& dir() const { return m_dir; }

    // What a tool prints and how it exits; `where` is "" for the tools the app runs itself,
    // "admin" for those the administrator shell runs.
    void answer(const std::string& tool, const std::string& out, const std::string& err = "", int exit_status = 0,
                const std::string& where = "")
    {
        const auto base = m_dir / where / tool;
        write(base.string() + ".out", out);
        write(base.string() + ".err", err);
        write(base.string() + ".exit", std::to_string(exit_status));
    }

    // The user cancels the administrator prompt.
    void cancel_prompt(const std::string& err)
    {
        write((m_dir / "osascript.err").string(), err);
        write((m_dir / "osascript.exit").string(), "1");
    }

    std::vector<std::string> calls() const { return lines(m_dir / "calls.log"); }
    std::vector<std::string> admin_calls() const { return lines(m_dir / "admin" / "calls.log"); }
    // The script the administrator shell was handed, as it read it.
    std::string admin_script() const
    {
        auto l = lines(m_dir / "admin" / "script.txt");
        return l.empty() ? std::string() : l.front();
    }

    // The macOS platform on these tools (with Debian's curl and shasum) and this folder's
    // tmp/ as the user's temporary directory.
    HubServicePlatform platform() const
    {
        auto p = macos_platform();
        p.osascript = (m_dir / "osascript").string();
        p.launchctl = (m_dir / "launchctl").string();
        p.spctl = (m_dir / "spctl").string();
        p.open = (m_dir / "open").string();
        p.curl = "/usr/bin/curl";
        p.shasum = "/usr/bin/shasum";
        p.temp_dir = (m_dir / "tmp").string();
        return p;
    }

    static void write(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::vector<std::string> lines(const std::filesystem::path& file)
    {
        std::ifstream in(file);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

private:
    std::filesystem::path m_dir;
};

} // namespace qb::hub_service::testing
