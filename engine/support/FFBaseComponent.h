// Base of every engine component: a descriptive About text and a version.
#pragma once

#include <string>

namespace ffe {

class TFFBaseComponent {
public:
    virtual ~TFFBaseComponent() = default;

    std::string About;
    const std::string& Version() const { return version_; }

protected:
    void SetVersion(std::string version) { version_ = std::move(version); }

private:
    std::string version_;
};

} // namespace ffe
