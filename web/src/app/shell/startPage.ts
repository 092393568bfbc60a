// The first steps of the page, before anything renders.

type Console = Pick<typeof console, 'log' | 'debug' | 'info'>;

/** Ordinary console output is switched off; warnings and errors still print. */
export function silenceConsole(target: Console = console): void {
  const quiet = () => {};
  target.log = quiet;
  target.debug = quiet;
  target.info = quiet;
}

/** Runs the start-up probes together and waits until each has settled, failed or not. */
export async function settleStartupTasks(tasks: ReadonlyArray<() => Promise<unknown>>): Promise<void> {
  await Promise.allSettled(
    tasks.map((task) => {
      try {
        return task();
      } catch (error) {
        return Promise.reject(error);
      }
    }),
  );
}
