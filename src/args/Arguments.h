#pragma once
// The command lines of tandrel-cli and tandrel-sim: a command, its positional
// arguments and its options. Whatever does not fit what the command accepts
// is bad usage.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tandrel::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // refused or failed operation
inline constexpr int kExitUsage = 2;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    std::string name;  // with its leading "--"
    bool takesValue;
};

class Arguments {
  public:
    // Options may stand anywhere after the command, as "--name VALUE" or
    // "--name=VALUE"; "--" ends the options. Throws UsageError.
    static Arguments Parse(const std::vector<std::string>& args,
                           const std::vector<OptionSpec>& accepted);

    const std::vector<std::string>& positional() const { return m_positional; }
    const std::string& at(size_t i) const { return m_positional.at(i); }
    bool has(const std::string& option) const {
        return m_values.count(option) || m_flags.count(option);
    }
    std::string value(const std::string& option, const std::string& fallback = {}) const;

  private:
    std::vector<std::string> m_positional;
    std::map<std::string, std::string> m_values;
    std::set<std::string> m_flags;
};

// A decimal object ID 0..65535. Throws UsageError naming `what`.
uint16_t ParseId(const std::string& text, const char* what);
// A decimal number in [low, high]. Throws UsageError naming `what`.
uint64_t ParseUnsigned(const std::string& text, uint64_t low, uint64_t high, const char* what);
unsigned ParseNumber(const std::string& text, unsigned low, unsigned high, const char* what);

}  // namespace tandrel::cli
