/*
 * Sorts command-line words into positional arguments, flags and option values, checked against a
 * list of accepted options. It also parses numbers that must lie within a range. Every failure is
 * thrown as a UsageError whose message is meant for the user.
 */
#include "args/Arguments.h"

#include <charconv>

namespace tandrel::cli {

Arguments Arguments::Parse(const std::vector<std::string>& args,
                           const std::vector<OptionSpec>& accepted) {
    Arguments result;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Any word that does not start with "--" is positional, including "-x" and a single "-",
        // and so is every word after "--".
        if (optionsEnded || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            result.m_positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        // "--out=a=b" splits at the first '=', giving the name "--out" and the value "a=b".
        const size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        const OptionSpec* spec = nullptr;
        for (const auto& o : accepted)
            if (o.name == name) spec = &o;
        if (!spec) throw UsageError("unknown option " + name);
        if (result.has(name)) throw UsageError("option " + name + " given twice");
        if (!spec->takesValue) {
            if (eq != std::string::npos) throw UsageError("option " + name + " takes no value");
            result.m_flags.insert(name);
        } else if (eq != std::string::npos) {
            result.m_values[name] = a.substr(eq + 1);
        } else {
            if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
            // "--out x" takes the next word as the value, even when that word starts with "--".
            result.m_values[name] = args[++i];
        }
    }
    return result;
}

std::string Arguments::value(const std::string& option, const std::string& fallback) const {
    const auto it = m_values.find(option);
    return it == m_values.end() ? fallback : it->second;
}

uint64_t ParseUnsigned(const std::string& text, uint64_t low, uint64_t high, const char* what) {
    uint64_t v = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    // The check of p against end refuses trailing characters such as "12x". from_chars refuses a
    // leading sign and numbers too large for 64 bits, and the explicit empty check refuses "".
    if (text.empty() || ec != std::errc() || p != end || v < low || v > high)
        throw UsageError(std::string(what) + " must be a number from " + std::to_string(low) +
                         " to " + std::to_string(high) + ", not '" + text + "'");
    return v;
}

unsigned ParseNumber(const std::string& text, unsigned low, unsigned high, const char* what) {
    // The cast keeps the value, since ParseUnsigned has already held it between two unsigned
    // bounds.
    return static_cast<unsigned>(ParseUnsigned(text, low, high, what));
}

uint16_t ParseId(const std::string& text, const char* what) {
    // An ID may be any 16-bit value from 0 to 65535, 0 included.
    return static_cast<uint16_t>(ParseNumber(text, 0, 0xFFFF, what));
}

}  // namespace tandrel::cli
