set(ARGS --scene landscape --seconds 1)
set(RC 2)
set(MESSAGE "landscape.json: not valid JSON")
set(MESSAGE_LINE_PATTERN "landscape.json")
