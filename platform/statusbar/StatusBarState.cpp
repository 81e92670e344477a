#include "internal/StatusBarState.h"

namespace StatusBar::Internal
{

State& getState()
{
    static State state;
    return state;
}

} // namespace StatusBar::Internal
