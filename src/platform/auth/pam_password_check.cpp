#include "platform/auth/pam_password_check.h"

#include "base/bytes.h"

#include <security/pam_appl.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace kestran {

namespace {

// Answers the password prompt only; any other question (a new password, a token) fails the
// conversation, so nothing but a plain password check can succeed.
int converse(int count, const pam_message** messages, pam_response** responses, void* data)
{
    const auto* password = static_cast<const std::string*>(data);
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    auto* answers = static_cast<pam_response*>(std::calloc(count, sizeof(pam_response)));
    if (!answers)
        return PAM_BUF_ERR;
    bool failed = false;
    for (int i = 0; i < count && !failed; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            answers[i].resp = strdup(password->c_str());
            failed = answers[i].resp == nullptr;
            break;
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            break;
        default:
            failed = true;
        }
    }
    if (failed) {
        for (int i = 0; i < count; ++i) {
            if (answers[i].resp) {
                wipe(answers[i].resp, std::strlen(answers[i].resp));
                std::free(answers[i].resp);
            }
        }
        std::free(answers);
        return PAM_CONV_ERR;
    }
    *responses = answers;
    return PAM_SUCCESS;
}

class PamPasswordCheck final : public PasswordCheck {
public:
    PamPasswordCheck(std::string service, std::string configDir)
        : service_(std::move(service)), configDir_(std::move(configDir))
    {}

    bool verify(const std::string& user, const std::string& password) override
    {
        if (user.empty())
            return false;
        pam_conv conversation{converse, const_cast<std::string*>(&password)};
        pam_handle_t* handle = nullptr;
        int status = pam_start_confdir(service_.c_str(), user.c_str(), &conversation,
                                       configDir_.empty() ? nullptr : configDir_.c_str(), &handle);
        if (status != PAM_SUCCESS)
            return false;
        status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
        pam_end(handle, status);
        return status == PAM_SUCCESS;
    }

private:
    std::string service_;
    std::string configDir_;
};

} // namespace

std::unique_ptr<PasswordCheck> makePamPasswordCheck(std::string service, std::string configDir)
{
    return std::make_unique<PamPasswordCheck>(std::move(service), std::move(configDir));
}

std::string loginUserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_name)
        return {};
    return found->pw_name;
}

} // namespace kestran
