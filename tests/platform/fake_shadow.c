/* A shadow entry for the test user, preloaded into a copy of xtrlock: it refuses to lock for an
 * account without a password hash, as the tests' root is. The hash is never checked: the tests
 * end xtrlock themselves. */
#include <shadow.h>
#include <string.h>

struct spwd* getspnam(const char* name)
{
    static struct spwd entry;
    static char user[64];
    static char hash[] = "$5$kestran$0000000000000000000000000000000000000000000";
    strncpy(user, name, sizeof user - 1);
    entry.sp_namp = user;
    entry.sp_pwdp = hash;
    return &entry;
}
