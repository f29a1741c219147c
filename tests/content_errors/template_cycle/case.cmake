set(ARGS --scene landscape --seconds 1)
set(RC 2)
set(MESSAGE "template includes itself: Cars/loop -> Cars/loop")
set(MESSAGE_LINE_PATTERN "loop.json")
