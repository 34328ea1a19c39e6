#pragma once
// `halocast describe [TYPE]`: component types and their fields, from the type registry.

#include <iosfwd>
#include <string>

namespace CLI {
class App;
}

namespace halocast {

class TypeRegistry;

// Prints one type (or every type when `type` is empty). Returns 0, or 2 for an unknown type.
int describe(const TypeRegistry& types, const std::string& type, std::ostream& out, std::ostream& err);

class DescribeCommand {
public:
    // Adds the subcommand and its argument to `app`.
    void add(CLI::App& app);
    // Whether the command line chose this command (after parsing).
    bool chosen() const;
    // Describes every type the command line knows (or the one asked for) on stdout.
    int run();

private:
    CLI::App* command_ = nullptr;
    std::string type_;
};

}  // namespace halocast
