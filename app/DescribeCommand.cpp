/*
 * Prints component types as aligned text tables read from the type registry. The command fills a
 * fresh engine's registry, then hands it to describe(), which prints one type or all of them
 * through printType. describe() writes to the streams it is given, so only run() ties it to stdout
 * and stderr.
 */
#include "DescribeCommand.h"

#include "ComponentTypes.h"
#include "platform/loop/Engine.h"
#include "platform/scene/TypeRegistry.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <ostream>

namespace halocast {

namespace {
void printType(const TypeInfo& t, std::ostream& out) {
    out << t.name;
    if (!t.summary.empty()) out << " - " << t.summary;
    out << "\n";
    // Defaults are read from a newly created instance, which must outlive the calls of the lambda
    // below.
    auto probe = t.create();
    auto defaultOf = [&](const FieldDef& f) -> std::string {
        if (f.isReferenceList()) return "[]";
        if (f.isReference()) return "none";
        // Tested before get(), so a secret field's value is not dumped.
        if (f.secret) return "(hidden)";
        return f.get(*probe).dump();
    };
    std::size_t nameW = 4, typeW = 4, defW = 4;
    for (auto& f : t.fields) {
        nameW = std::max(nameW, f.name.size());
        typeW = std::max(typeW, f.typeName.size());
        // A default longer than 24 characters does not widen the column; its row just runs past
        // it.
        defW = std::max(defW, std::min<std::size_t>(defaultOf(f).size(), 24));
    }
    for (auto& f : t.fields) {
        const std::string def = defaultOf(f);
        // With a widest name of 8, a 3-character name gets 8 - 3 + 2 = 7 spaces. The default needs
        // the size check, as the unsigned subtraction would wrap for one longer than defW.
        out << "  " << f.name << std::string(nameW - f.name.size() + 2, ' ') << f.typeName
            << std::string(typeW - f.typeName.size() + 2, ' ') << def
            << std::string(def.size() < defW ? defW - def.size() : 0, ' ');
        if (f.enumNames) out << "  (" << f.enumNames->list() << ")";
        for (auto& a : f.attributes) out << "  [" << a << "]";
        if (!f.help.empty()) out << "  " << f.help;
        out << "\n";
    }
    if (!t.operations.empty()) {
        out << "  operations:";
        for (auto& [name, fn] : t.operations) out << " " << name;
        out << "\n";
    }
}
}  // namespace

int describe(const TypeRegistry& types, const std::string& type, std::ostream& out, std::ostream& err) {
    if (!type.empty()) {
        const TypeInfo* t = types.find(type);
        if (!t) {
            std::string names;
            for (auto* i : types.all()) names += (names.empty() ? "" : ", ") + i->name;
            err << "error: unknown component type '" << type << "' (known: " << names << ")\n";
            return 2;
        }
        printType(*t, out);
        return 0;
    }
    bool first = true;
    for (auto* t : types.all()) {
        if (!first) out << "\n";
        first = false;
        printType(*t, out);
    }
    return 0;
}

void DescribeCommand::add(CLI::App& app) {
    command_ = app.add_subcommand("describe", "list component types and their fields with defaults");
    command_->add_option("type", type_, "one component type");
}

int DescribeCommand::run() {
    Engine engine;
    registerAllTypes(engine.types());
    return describe(engine.types(), type_, std::cout, std::cerr);
}

}  // namespace halocast
