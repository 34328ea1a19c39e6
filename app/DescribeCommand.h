#pragma once
// `halocast describe [TYPE]`: component types and their fields, from the type registry.

#include "Command.h"

#include <iosfwd>
#include <string>

namespace halocast {

class TypeRegistry;

// Prints one type (or every type when `type` is empty). Returns 0, or 2 for an unknown type.
int describe(const TypeRegistry& types, const std::string& type, std::ostream& out, std::ostream& err);

class DescribeCommand final : public Command {
public:
    void add(CLI::App& app) override;
    // Describes every type the command line knows (or the one asked for) on stdout.
    int run() override;

private:
    std::string type_;
};

}  // namespace halocast
