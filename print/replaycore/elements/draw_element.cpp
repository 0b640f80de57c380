/*
 * Defines the virtual destructor through which derived elements are destroyed.
 */
#include "elements/draw_element.h"

namespace replaycore {

DrawElement::~DrawElement() = default;

}  // namespace replaycore
