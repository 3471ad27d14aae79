// The tabs' services and the Android setup's progress, as the program's owner made them.
#include "base/made.h"
#include "settingsui/android_flow.h"
#include "settingsui/face_tab.h"
#include "settingsui/log_tab.h"
#include "settingsui/overview_tab.h"
#include "settingsui/phone_tab.h"
#include "settingsui/search_tab.h"

namespace kestran {

OverviewTabServices& OverviewTabServices::shared()
{
    return Made<OverviewTabServices>::get();
}

FaceTabServices& FaceTabServices::shared()
{
    return Made<FaceTabServices>::get();
}

PhoneTabServices& PhoneTabServices::shared()
{
    return Made<PhoneTabServices>::get();
}

LogTabServices& LogTabServices::shared()
{
    return Made<LogTabServices>::get();
}

SearchTabServices& SearchTabServices::shared()
{
    return Made<SearchTabServices>::get();
}

AndroidFlow& AndroidFlow::shared()
{
    return Made<AndroidFlow>::get();
}

} // namespace kestran
