set(ARGS)
set(RC 2)
set(MESSAGE "run.script:4: mass: expected a finite number")
