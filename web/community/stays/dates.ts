// Calendar dates of stays and away windows. A date stays the text "YYYY-MM-DD"; nights and
// "a date plus n days" are counted on the dates themselves, as whole days in UTC, so a
// daylight-saving change in the vessel's zone can never turn two nights into one.

import { formatIsoDate } from '../../core/store/vesselTime';

const DAY_MS = 86_400_000;
const DATE_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/;
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

interface Day {
  year: number;
  month: number;
  day: number;
}

function dayOf(text: unknown): Day | null {
  if (typeof text !== 'string') return null;
  const m = DATE_PATTERN.exec(text);
  if (!m) return null;
  const [year, month, day] = m.slice(1).map(Number);
  if (month < 1 || month > 12 || day < 1) return null;
  const d = new Date(0);
  d.setUTCFullYear(year, month - 1, day);
  if (d.getUTCFullYear() !== year || d.getUTCMonth() !== month - 1 || d.getUTCDate() !== day) return null;
  return { year, month, day };
}

/** The day's number counted from the epoch, in whole UTC days. */
function dayNumber(d: Day): number {
  const x = new Date(0);
  x.setUTCFullYear(d.year, d.month - 1, d.day);
  return Math.round(x.getTime() / DAY_MS);
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** Whether `text` is "YYYY-MM-DD" naming a real day (2025-02-30 is not). */
export function isValidDate(text: unknown): text is string {
  return dayOf(text) !== null;
}

/** Whole nights from arrival to departure, at least 0; 0 when either date is not valid. */
export function nightsBetween(arrive: string, depart: string): number {
  const a = dayOf(arrive);
  const b = dayOf(depart);
  if (!a || !b) return 0;
  return Math.max(0, dayNumber(b) - dayNumber(a));
}

/** The date `n` days after `date` (before it for a negative n); empty for an invalid date. */
export function addDays(date: string, n: number): string {
  const d = dayOf(date);
  if (!d) return '';
  const x = new Date(0);
  x.setUTCFullYear(d.year, d.month - 1, d.day + Math.trunc(n));
  return `${pad(x.getUTCFullYear(), 4)}-${pad(x.getUTCMonth() + 1)}-${pad(x.getUTCDate())}`;
}

/** Today's date in the vessel's zone, or in `zone` when given. */
export function todayIso(now: number, zone?: string): string {
  return zone === undefined ? formatIsoDate(now) : formatIsoDate(now, zone);
}

/**
 * "<Mon> <D> – <Mon> <D> · <n> nights"; both dates carry ", <YYYY>" when either lies in
 * another year than today's.
 */
export function stayRangeText(arrive: string, depart: string, today: string): string {
  const a = dayOf(arrive);
  const b = dayOf(depart);
  if (!a || !b) return '';
  const thisYear = dayOf(today)?.year;
  const withYear = a.year !== thisYear || b.year !== thisYear;
  const show = (d: Day) => `${MONTHS[d.month - 1]} ${d.day}${withYear ? `, ${d.year}` : ''}`;
  const n = nightsBetween(arrive, depart);
  return `${show(a)} – ${show(b)} · ${n} ${n === 1 ? 'night' : 'nights'}`;
}

export interface DateWords {
  first: string;
  second: string;
}

export const STAY_DATE_WORDS: DateWords = Object.freeze({ first: 'arrival', second: 'departure' });
export const AWAY_DATE_WORDS: DateWords = Object.freeze({ first: 'away', second: 'back' });

const article = (word: string) => (/^[aeiou]/i.test(word) ? 'an' : 'a');

/** The first thing wrong with a pair of dates, or null. */
export function checkDates(first: string, second: string, today: string, words: DateWords = STAY_DATE_WORDS): string | null {
  if (!isValidDate(first)) return `Pick ${article(words.first)} ${words.first} date.`;
  if (!isValidDate(second)) return `Pick ${article(words.second)} ${words.second} date.`;
  if (isValidDate(today) && first < today) return `The ${words.first} date has already passed.`;
  if (second <= first) return `The ${words.second} date must be after the ${words.first} date.`;
  return null;
}
