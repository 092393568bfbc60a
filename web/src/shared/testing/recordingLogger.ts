import type { Logger } from '../lib/logger';

export interface LogLine {
  level: 'debug' | 'info' | 'warn' | 'error';
  text: string;
}

export class RecordingLogger implements Logger {
  lines: LogLine[] = [];
  private add(level: LogLine['level'], args: unknown[]): void {
    this.lines.push({ level, text: args.map((a) => (a instanceof Error ? a.message : String(a))).join(' ') });
  }
  debug = (...a: unknown[]) => this.add('debug', a);
  info = (...a: unknown[]) => this.add('info', a);
  warn = (...a: unknown[]) => this.add('warn', a);
  error = (...a: unknown[]) => this.add('error', a);
  has(fragment: string, level?: LogLine['level']): boolean {
    return this.lines.some((l) => l.text.includes(fragment) && (!level || l.level === level));
  }
  count(fragment: string): number {
    return this.lines.filter((l) => l.text.includes(fragment)).length;
  }
}
