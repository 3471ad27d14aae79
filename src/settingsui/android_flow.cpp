#include "settingsui/android_flow.h"

namespace kestran {

AndroidFlow& AndroidFlow::shared()
{
    static AndroidFlow flow;
    return flow;
}

} // namespace kestran
