/* A stand-in for libpam, preloaded into a real locker (i3lock, slock, xsecurelock) under test: it accepts exactly the
 * password in $KESTRAN_FAKE_PAM_PASSWORD, so that no account of this machine is needed, and
 * appends each password it is given, one a line, to $KESTRAN_FAKE_PAM_RECORD where that is set. */
#include <security/pam_appl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct pam_handle {
    struct pam_conv conv;
};

static struct pam_handle handle;

int pam_start(const char* service, const char* user, const struct pam_conv* conv,
              pam_handle_t** pamh)
{
    (void)service;
    (void)user;
    handle.conv = *conv;
    *pamh = &handle;
    return PAM_SUCCESS;
}

int pam_authenticate(pam_handle_t* pamh, int flags)
{
    (void)flags;
    const char* expected = getenv("KESTRAN_FAKE_PAM_PASSWORD");
    struct pam_message message = {PAM_PROMPT_ECHO_OFF, "Password: "};
    const struct pam_message* messages = &message;
    struct pam_response* response = NULL;
    if (pamh->conv.conv(1, &messages, &response, pamh->conv.appdata_ptr) != PAM_SUCCESS ||
        !response)
        return PAM_CONV_ERR;
    const char* record = getenv("KESTRAN_FAKE_PAM_RECORD");
    FILE* file = record && response->resp ? fopen(record, "a") : NULL;
    if (file) {
        fprintf(file, "%s\n", response->resp);
        fclose(file);
    }
    const int ok = expected && response->resp && strcmp(response->resp, expected) == 0;
    free(response->resp);
    free(response);
    return ok ? PAM_SUCCESS : PAM_AUTH_ERR;
}

int pam_acct_mgmt(pam_handle_t* pamh, int flags)
{
    (void)pamh;
    (void)flags;
    return PAM_SUCCESS;
}

int pam_setcred(pam_handle_t* pamh, int flags)
{
    (void)pamh;
    (void)flags;
    return PAM_SUCCESS;
}

int pam_set_item(pam_handle_t* pamh, int type, const void* item)
{
    (void)pamh;
    (void)type;
    (void)item;
    return PAM_SUCCESS;
}

int pam_end(pam_handle_t* pamh, int status)
{
    (void)pamh;
    (void)status;
    return PAM_SUCCESS;
}

const char* pam_strerror(pam_handle_t* pamh, int errnum)
{
    (void)pamh;
    return errnum == PAM_SUCCESS ? "success" : "failure";
}
