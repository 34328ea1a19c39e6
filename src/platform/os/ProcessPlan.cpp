// What the child of a run gets, prepared before fork: the paths to try for the program,
// its argv and its environment, each checked so that nothing is cut short at a NUL byte.

#include "platform/os/ProcessSpawn.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace halocast::process_detail {

namespace fs = std::filesystem;

namespace {

bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

fs::path againstOurFolder(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute;
}

// The value `environment` gives `name`; nullptr when it adds none. The last addition of
// a name wins, as if they were set in order.
const std::string* added(const EnvironmentAdditions& environment, std::string_view name) {
    for (auto it = environment.rbegin(); it != environment.rend(); ++it)
        if (it->first == name) return &it->second;
    return nullptr;
}

// Our environment with the additions on top (each name once, in the additions' order).
void planEnvironment(const std::string& program, const EnvironmentAdditions& environment, ChildPlan& plan) {
    for (const auto& [name, value] : environment) {
        if (name.empty() || name.find('=') != std::string::npos || hasNul(name))
            cannotStart(program, "bad environment variable name '" + printable(name) + "'");
        if (hasNul(value)) cannotStart(program, "the value of environment variable '" + name + "' contains a NUL byte");
    }
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        if (added(environment, entry.substr(0, entry.find('=')))) continue;
        plan.envStore.emplace_back(entry);
    }
    for (std::size_t i = 0; i < environment.size(); ++i) {
        const auto& name = environment[i].first;
        bool later = std::any_of(environment.begin() + std::ptrdiff_t(i) + 1, environment.end(),
                                 [&](const auto& e) { return e.first == name; });
        if (!later) plan.envStore.push_back(name + "=" + environment[i].second);
    }
}

// A name with a '/' is a path against our folder; any other is looked for in the run's
// PATH (empty entries skipped; with no PATH, /bin:/usr/bin).
void planCandidates(const std::string& program, const EnvironmentAdditions& environment, ChildPlan& plan) {
    if (program.find('/') != std::string::npos) {
        plan.candidates.push_back(againstOurFolder(program).string());
        return;
    }
    std::string path;
    if (const std::string* p = added(environment, "PATH"))
        path = *p;
    else if (const char* p = std::getenv("PATH"))
        path = p;
    else
        path = "/bin:/usr/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string_view dir(path.data() + start, end - start);
        if (!dir.empty()) plan.candidates.push_back((againstOurFolder(fs::path(dir)) / program).string());
        start = end + 1;
    }
    if (plan.candidates.empty()) cannotStart(program, reason(ENOENT));
}

}  // namespace

ChildPlan makePlan(const std::string& program, const std::vector<std::string>& args, const fs::path& workingDirectory,
                   const EnvironmentAdditions& environment) {
    if (program.empty()) cannotStart(program, "no program name given");
    if (hasNul(program)) cannotStart(program, "the program name contains a NUL byte");
    for (std::size_t i = 0; i < args.size(); ++i)
        if (hasNul(args[i])) cannotStart(program, "argument " + std::to_string(i + 1) + " contains a NUL byte");

    ChildPlan plan;
    planEnvironment(program, environment, plan);
    planCandidates(program, environment, plan);

    plan.argStore.push_back(program);
    plan.argStore.insert(plan.argStore.end(), args.begin(), args.end());
    for (auto& a : plan.argStore) plan.argv.push_back(a.data());
    plan.argv.push_back(nullptr);
    for (auto& e : plan.envStore) plan.envp.push_back(e.data());
    plan.envp.push_back(nullptr);

    if (!workingDirectory.empty()) plan.workingDirectory = workingDirectory.string();
    long max = ::sysconf(_SC_OPEN_MAX);
    plan.maxFd = max > 0 ? int(std::min(max, 1L << 20)) : 1024;
    return plan;
}

}  // namespace halocast::process_detail
